// `zarnith-host names FILE [--channel object|material]`: the IDs that the host numbers a file's
// Cryptomatte objects (or materials) by, one a line sorted by ID: the ID, its name and how many
// pixels it covers most of, separated by tabs.
#pragma once

#include <iosfwd>
#include <string>

#include "layerio/layer_file.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host {

// The session's options (INPUT, the plug-in whose controls number the IDs, the colour layer and
// the Cryptomatte layer), and the channel.
struct NamesOptions : SessionOptions {
    ControlRequest controls;
};

int RunNames(const NamesOptions& options, std::ostream& out, std::ostream& err);

// Declares `names` and its flags in `program`; the command runs RunNames.
ProgramCommand AddNamesCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
