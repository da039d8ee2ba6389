// `zarnith-host pick INPUT --at X,Y [options]`: one click on the layer, as the host sends it, and
// what the info panel shows afterwards.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "layerio/layer_file.h"
#include "zarnith-host/control_values.h"

namespace zarnith_host {

struct PickOptions {
    std::string input;
    std::string at; // "X,Y" in the window's pixels
    std::string window = "composition";
    std::string pluginPath;
    ControlRequest controls;   // channel and the ID Selection before the click
    double zoom = 1.0;         // window pixels per image pixel
    std::string scroll;        // "X,Y": the image pixel at the window's top-left corner
    std::string layerPosition; // "X,Y": composition pixel of the layer's pixel (0, 0)
    layerio::LayerRequest layer;
    std::vector<std::string> failCallbacks; // --fail-callback
};

int RunPick(const PickOptions& options, std::ostream& out, std::ostream& err);

} // namespace zarnith_host
