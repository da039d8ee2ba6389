// Running zarnith-host under a limit of the system: a file-size limit (RLIMIT_FSIZE) with SIGXFSZ
// ignored, so that every write past the limit fails with EFBIG, as a full disk would fail it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/program_support.h"

namespace program_test {

RunResult RunHostWithFileSizeLimit(const std::vector<std::string>& args, uint64_t maxFileBytes);

} // namespace program_test
