// `zarnith-host info`: what a host learns from the plug-in.
#pragma once

#include <iosfwd>
#include <string>

namespace zarnith_host {

// Loads the plug-in at `pluginPath`, registers it, runs global setup and the about command, and
// prints what it learned. Returns the process exit code.
int RunInfo(const std::string& pluginPath, std::ostream& out, std::ostream& err);

} // namespace zarnith_host
