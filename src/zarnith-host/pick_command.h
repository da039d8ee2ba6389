// `zarnith-host pick INPUT --at X,Y [options]`: one click on the layer, as the host sends it, and
// what the info panel shows afterwards.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "refhost/event_service.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/session/control_values.h"

namespace zarnith_host {

struct PickOptions {
    std::string input;
    IntPoint at;                                 // in the window's pixels
    uint32_t windowKind = WindowKindComposition; // WindowKindComposition or WindowKindLayer
    std::string pluginPath;
    ControlRequest controls;           // channel and the ID Selection before the click
    refhost::WindowView view;          // zoom and scroll of the window clicked in
    refhost::LayerPlacement placement; // where the layer sits in the composition
    layerio::LayerRequest layer;
    layerio::SelectionRequest selection;      // ID Selection before the click: the selection's ID
    std::vector<CallbackFault> failCallbacks; // --fail-callback
};

int RunPick(const PickOptions& options, std::ostream& out, std::ostream& err);

// Declares `pick` and its flags in `program`; the command runs RunPick.
ProgramCommand AddPickCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
