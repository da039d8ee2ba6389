// Running zarnith-host under a limit of the system: a file-size limit (RLIMIT_FSIZE) with SIGXFSZ
// ignored, so that every write past the limit fails with EFBIG, as a full disk would fail it; an
// address-space limit (RLIMIT_AS, as `ulimit -v` sets it), so that memory runs out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/program_support.h"

namespace program_test {

RunResult RunHostWithFileSizeLimit(const std::vector<std::string>& args, uint64_t maxFileBytes);
// On the first `cpus` CPUs of the test's affinity, so that the threads the program starts (and
// the address space they reserve) do not depend on the machine.
RunResult RunHostWithAddressSpaceLimit(const std::vector<std::string>& args, uint64_t maxBytes,
                                       int cpus);

} // namespace program_test
