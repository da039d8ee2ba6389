// Registration when memory runs out. This binary replaces the global operator new so that it can
// refuse allocations; on Linux the plug-in's allocations come here too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "plugin_library.h"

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
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

TEST(RegistrationOutOfMemory, ReturnsOutOfMemoryInsteadOfThrowing) {
#if defined(_WIN32)
    GTEST_SKIP() << "the DLL links its own allocator; operator new cannot be replaced from here";
#else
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
#endif
}
