// The host's thread pools count the CPUs the process may use, not the machine's: under a mask of
// one CPU, one; of two, two (where the machine has two), shared among the frames rendered at once.
#include <gtest/gtest.h>

#include <thread>

#include "refhost/memory_blocks.h"
#include "refhost/usable_cpus.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {

// The calling thread kept to the first `count` CPUs of its mask for the scope of a test (all of
// them where it has fewer); the mask as it was afterwards.
class FewerCpus {
public:
    explicit FewerCpus(int count) {
#ifdef _WIN32
        DWORD_PTR system = 0;
        GetProcessAffinityMask(GetCurrentProcess(), &old_, &system);
        DWORD_PTR kept = 0;
        for (int bit = 0, left = count; bit < int(sizeof(DWORD_PTR) * 8) && left > 0; ++bit) {
            if ((old_ >> bit) & 1) {
                kept |= DWORD_PTR(1) << bit;
                --left;
            }
        }
        SetProcessAffinityMask(GetCurrentProcess(), kept);
#else
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t kept;
        CPU_ZERO(&kept);
        for (int cpu = 0, left = count; cpu < CPU_SETSIZE && left > 0; ++cpu) {
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &kept);
                --left;
            }
        }
        sched_setaffinity(0, sizeof kept, &kept);
#endif
    }
    ~FewerCpus() {
#ifdef _WIN32
        SetProcessAffinityMask(GetCurrentProcess(), old_);
#else
        sched_setaffinity(0, sizeof old_, &old_);
#endif
    }
    FewerCpus(const FewerCpus&) = delete;
    FewerCpus& operator=(const FewerCpus&) = delete;

private:
#ifdef _WIN32
    DWORD_PTR old_ = 0;
#else
    cpu_set_t old_;
#endif
};

TEST(UsableCpus, FollowTheAffinityMask) {
    const unsigned all = refhost::UsableCpus();
    ASSERT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
    {
        const FewerCpus one(1);
        EXPECT_EQ(refhost::UsableCpus(), 1u);
        // A pass over far more memory than one thread takes still runs on the one CPU.
        EXPECT_EQ(refhost::MemoryPassThreads(size_t(1) << 34), 1u);
    }
    if (all >= 2) {
        const FewerCpus two(2);
        EXPECT_EQ(refhost::UsableCpus(), 2u);
        EXPECT_LE(refhost::MemoryPassThreads(size_t(1) << 34), 2u);
        // Two frames at once share them: one each.
        refhost::ShareCpusAmongFrames(2);
        EXPECT_EQ(refhost::FrameCpus(), 1u);
        EXPECT_EQ(refhost::MemoryPassThreads(size_t(1) << 34), 1u);
        refhost::ShareCpusAmongFrames(1);
        EXPECT_EQ(refhost::FrameCpus(), 2u);
    }
    EXPECT_EQ(refhost::UsableCpus(), all);
}

} // namespace
