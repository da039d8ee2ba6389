// `zarnith-host demo [-o DIR]`: the built-in scene and a few telling mattes of it, as PNG files.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/command_flags.h"

namespace zarnith_host {

inline constexpr const char* DefaultDemoFolder = "demo-output";

// `program` is the program as it was started (argv[0]): the commands the demo suggests name it so,
// and run as written from where the demo ran.
int RunDemo(const std::string& folder, const std::string& pluginPath, const std::string& program,
            std::ostream& out, std::ostream& err);

// Declares `demo` and its flags in `program`; the command runs RunDemo as `programName`.
ProgramCommand AddDemoCommand(CLI::App& program, const std::string& defaultPlugin,
                              const std::string& programName);

} // namespace zarnith_host
