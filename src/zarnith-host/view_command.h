// `zarnith-host view INPUT [--port N] [options]`: the host's windows in a browser. Starts a web
// server on 127.0.0.1 whose page shows the composition and layer windows, the effect's controls,
// the info panel and the render's progress; clicks in the windows go to the effect as the host
// sends them. Ctrl-C or SIGTERM ends it: the render in flight is stopped through the progress
// callback, then global setdown, exit 0.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/command_flags.h"
#include "zarnith-host/viewer/view_options.h"

namespace zarnith_host {

int RunView(const viewer::ViewOptions& options, std::ostream& out, std::ostream& err);

// Declares `view` and its flags in `program`; the command runs RunView.
ProgramCommand AddViewCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
