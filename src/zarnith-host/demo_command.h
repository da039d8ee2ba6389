// `zarnith-host demo [-o DIR]`: the built-in scene and a few telling mattes of it, as PNG files.
#pragma once

#include <iosfwd>
#include <string>

namespace zarnith_host {

inline constexpr const char* DefaultDemoFolder = "demo-output";

// `program` is the program as it was started (argv[0]): the commands the demo suggests name it so,
// and run as written from where the demo ran.
int RunDemo(const std::string& folder, const std::string& pluginPath, const std::string& program,
            std::ostream& out, std::ostream& err);

} // namespace zarnith_host
