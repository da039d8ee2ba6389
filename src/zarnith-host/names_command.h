// `zarnith-host names FILE [--channel object|material] [--id-source auto|index|cryptomatte]`: a
// file's object (or material) IDs as `render` numbers them under the same flags, one a line
// sorted by ID: the ID, its name and how many pixels it covers most of, separated by tabs. IDs
// from Cryptomatte are its names, numbered by the host; IDs from an ID pass are named by the
// file's Cryptomatte layer of the kind where one name covers most of an ID's pixels (else the
// name is empty, and one note on stderr says so).
#pragma once

#include <iosfwd>
#include <string>

#include "layerio/layer_file.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host {

// The session's options (INPUT, the plug-in whose controls number the IDs, the colour layer, the
// channel names, the ID source and the Cryptomatte layer), and the channel.
struct NamesOptions : SessionOptions {
    ControlRequest controls;
};

int RunNames(const NamesOptions& options, std::ostream& out, std::ostream& err);

// Declares `names` and its flags in `program`; the command runs RunNames.
ProgramCommand AddNamesCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
