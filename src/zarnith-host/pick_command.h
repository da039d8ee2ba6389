// `zarnith-host pick INPUT --at X,Y [options]`: one click on the layer, as the host sends it, and
// what the info panel shows afterwards.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "layerio/layer_file.h"
#include "refhost/event_service.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host {

// The session's options (INPUT, the plug-in, the channel flags and the ID source,
// --fail-callback), and pick's own.
struct PickOptions : SessionOptions {
    IntPoint at;                                 // in the window's pixels
    uint32_t windowKind = WindowKindComposition; // WindowKindComposition or WindowKindLayer
    ControlRequest controls;                     // channel and the ID Selection before the click
    refhost::WindowView view;                    // zoom and scroll of the window clicked in
    refhost::LayerPlacement placement;           // where the layer sits in the composition
};

int RunPick(const PickOptions& options, std::ostream& out, std::ostream& err);

// Declares `pick` and its flags in `program`; the command runs RunPick.
ProgramCommand AddPickCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
