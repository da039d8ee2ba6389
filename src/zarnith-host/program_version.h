// The program's version: the project's version and the commit it was built from.
#pragma once

#include <string>

namespace zarnith_host {

// "zarnith-host 1.5.3 (commit 0123456789ab)"; without the commit when built outside git. What
// `--version` prints, the first line of `info` and of every farm task's log.
std::string ProgramVersion();

} // namespace zarnith_host
