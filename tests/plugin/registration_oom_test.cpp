// Registration when memory runs out. This binary replaces the global operator new so that it can
// refuse allocations; the plug-in's allocations come here too (Linux only: a Windows DLL links its
// own allocator).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "refhost/plugin_library.h"

namespace {

std::atomic<bool> gRefuse{false};
std::atomic<int> gRefused{0};

HostErr Accept(void*, const char*, const char*, const char*, const char*, uint32_t, int32_t,
               int32_t, int32_t) {
    return 0;
}

} // namespace

void* operator new(std::size_t size) {
    if (gRefuse.load()) {
        ++gRefused;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Not inlined: where gcc sees this operator new's malloc freed inside an inlined delete, it warns
// of a mismatched pair.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

TEST(RegistrationOutOfMemory, ReturnsOutOfMemoryInsteadOfThrowing) {
    refhost::PluginLibrary plugin(refhost::DefaultPluginPath());
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    auto entry = plugin.dataEntry();
    gRefused = 0;
    gRefuse = true;
    const HostErr result = entry(nullptr, Accept);
    gRefuse = false;
    EXPECT_EQ(result, 4);
    EXPECT_GT(gRefused.load(), 0) << "the plug-in's allocations did not reach this operator new";
    EXPECT_EQ(entry(nullptr, Accept), 0);
}
