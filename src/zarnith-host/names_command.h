// `zarnith-host names FILE [--channel object|material]`: the IDs that the host numbers a file's
// Cryptomatte objects (or materials) by, one a line sorted by ID: the ID, its name and how many
// pixels it covers most of, separated by tabs.
#pragma once

#include <iosfwd>
#include <string>

#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/session/control_values.h"

namespace zarnith_host {

struct NamesOptions {
    std::string input;
    std::string pluginPath;  // the plug-in whose controls number the IDs
    ControlRequest controls; // the channel
    layerio::LayerRequest layer;
    layerio::SelectionRequest selection; // what to list; empty: every number
};

int RunNames(const NamesOptions& options, std::ostream& out, std::ostream& err);

// Declares `names` and its flags in `program`; the command runs RunNames.
ProgramCommand AddNamesCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
