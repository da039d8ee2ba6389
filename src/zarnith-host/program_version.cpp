#include "zarnith-host/program_version.h"

// The only source of the program that includes the commit: a new commit recompiles this file.
#include "build_info/commit.h"

namespace zarnith_host {

std::string ProgramVersion() {
    return "zarnith-host " ZARNITH_VERSION_TEXT;
}

} // namespace zarnith_host
