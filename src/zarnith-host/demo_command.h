// `zarnith-host demo [-o DIR]`: the built-in scene and a few telling mattes of it, as PNG files.
#pragma once

#include <iosfwd>
#include <string>

namespace zarnith_host {

inline constexpr const char* DefaultDemoFolder = "demo-output";

int RunDemo(const std::string& folder, const std::string& pluginPath, std::ostream& out,
            std::ostream& err);

} // namespace zarnith_host
