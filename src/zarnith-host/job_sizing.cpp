/*
 * Works out how many frames to render at once from the cores, the frame count and a memory budget,
 * and sets the allocator's threshold for mapping large buffers.
 */
#include "zarnith-host/job_sizing.h"

#include <algorithm>
#include <malloc.h>
#include <string>

#include "refhost/usable_cpus.h"

namespace zarnith_host {

int UsableCores() {
    return int(refhost::UsableCpus());
}

int JobsFor(int frames, int64_t frameBytes, int cores, int64_t budget) {
    int64_t jobs = std::max(cores, 1);
    // With 16 cores, a 10 GiB budget and 3 GiB frames this gives 3.
    if (budget > 0 && frameBytes > 0) {
        jobs = std::min(jobs, budget / frameBytes);
    }
    // A budget below one frame divides to 0, which becomes 1 here.
    return int(std::clamp<int64_t>(jobs, 1, std::max(frames, 1)));
}

int DefaultJobs(int frames, int64_t frameBytes, int64_t budget) {
    return JobsFor(frames, frameBytes, UsableCores(), budget);
}

void ReturnLargeBuffersWhenFreed() {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

} // namespace zarnith_host
