// `zarnith-host info`: what a host learns from the plug-in.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/command_flags.h"

namespace zarnith_host {

// Loads the plug-in at `pluginPath` as a layer session does (registration, global and parameter
// setup), sends the about command, and prints what the host learned. Returns the exit code.
int RunInfo(const std::string& pluginPath, std::ostream& out, std::ostream& err);

// Declares `info` and its flags in `program`; the command runs RunInfo.
ProgramCommand AddInfoCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
