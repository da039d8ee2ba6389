// One click on a layer, as the host sends it: the layer's channels presented to the effect, the
// clicked window's view and the layer's place in the composition in the conversion callbacks, then
// CmdEvent, and what the info panel shows afterwards. The layer session clicks through it, for
// `pick` and the viewer alike.
#pragma once

#include <cstdint>
#include <string>

#include "layerio/layer.h"
#include "refhost/event_service.h"
#include "refhost/host.h"
#include "zarnith-host/command_args.h"

namespace zarnith_host {

struct LayerClick {
    IntPoint at;                                 // in the window's pixels
    uint32_t windowKind = WindowKindComposition; // WindowKindComposition or WindowKindLayer
    refhost::WindowView view;                    // zoom and scroll of the window clicked in
    refhost::LayerPlacement placement;           // where the layer sits in the composition
    int32_t time = 0;                            // HostInput::currentTime of the click
};

struct InfoPanel {
    std::string line1;
    std::string line2;
};

// Sends the click through `host`, whose parameters hold the current control values; the
// effect's answer lands in those values (ID Selection). The layer's channels move into the host
// for the click and back afterwards. Throws ProgramError naming the layer's source when the click
// cannot be sent (a point beyond the effect's 16.16 coordinates: EventService::clickRefusal), or
// fails (with the message the effect reported) or the effect drew nothing in the info panel.
InfoPanel ClickOnLayer(refhost::Host& host, layerio::Layer& layer, const LayerClick& click);

} // namespace zarnith_host
