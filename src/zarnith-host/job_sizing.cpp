#include "zarnith-host/job_sizing.h"

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <string>

#include "refhost/usable_cpus.h"

namespace zarnith_host {

int UsableCores() {
    return int(refhost::UsableCpus());
}

int64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return kib * 1024;
        }
    }
    return 0;
}

int DefaultJobs(int frames, int64_t pixels) {
    int jobs = UsableCores();
    const int64_t memory = AvailableMemory();
    if (memory > 0 && pixels > 0) {
        jobs = int(std::min<int64_t>(jobs, memory / 2 / (pixels * BytesPerPixelInFlight)));
    }
    return std::clamp(jobs, 1, std::max(frames, 1));
}

void ReturnLargeBuffersWhenFreed() {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

} // namespace zarnith_host
