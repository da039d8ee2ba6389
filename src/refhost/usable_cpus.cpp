#include "refhost/usable_cpus.h"

#include <algorithm>
#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <bitset>
#else
#include <fstream>
#include <sched.h>
#include <string>
#endif

namespace refhost {
namespace {

#ifndef _WIN32
// CPUs a quota of `quota` per `period` microseconds allows, rounded up; 0 for no limit.
unsigned QuotaCpus(double quota, double period) {
    if (quota <= 0.0 || period <= 0.0) {
        return 0;
    }
    return unsigned(std::max(1.0, (quota + period - 1.0) / period));
}

// The cgroup CPU limit of this process, or 0 for none: cgroup v2's "cpu.max" ("max 100000" or
// "200000 100000"), else v1's cpu.cfs_quota_us over cpu.cfs_period_us, of the cgroup the
// process sees at the root of its cgroup mount (as it does in a container or a farm task's
// namespace).
unsigned CgroupCpus() {
    std::ifstream v2("/sys/fs/cgroup/cpu.max");
    std::string quota;
    double period = 0.0;
    if (v2 >> quota >> period) {
        return quota == "max" ? 0 : QuotaCpus(std::stod(quota), period);
    }
    std::ifstream v1Quota("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream v1Period("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    double q = 0.0;
    if (v1Quota >> q && v1Period >> period) {
        return QuotaCpus(q, period);
    }
    return 0;
}
#endif

} // namespace

unsigned UsableCpus() {
    unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        cpus = unsigned(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cpus = unsigned(std::max(1, CPU_COUNT(&set)));
    }
    // The limit is read once: a cgroup's quota does not change under a render.
    static const unsigned limit = [] {
        try {
            return CgroupCpus();
        } catch (const std::exception&) {
            return 0u; // a file that says something else: no limit known
        }
    }();
    if (limit > 0) {
        cpus = std::min(cpus, limit);
    }
#endif
    return std::max(1u, cpus);
}

namespace {
std::atomic<int> framesAtOnce{1};
} // namespace

void ShareCpusAmongFrames(int frames) {
    framesAtOnce = std::max(frames, 1);
}

unsigned FrameCpus() {
    return std::max(1u, UsableCpus() / unsigned(framesAtOnce.load()));
}

} // namespace refhost
