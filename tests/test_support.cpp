/*
 * Loads the plug-in once, on first use, and gives each test a fresh host, which StartEffect takes
 * through global and then parameter setup, stopping at the first that fails.
 */
#include "test_support.h"

namespace ztest {

refhost::PluginLibrary& Plugin() {
    static refhost::PluginLibrary plugin(refhost::DefaultPluginPath());
    return plugin;
}

void HostTest::SetUp() {
    ASSERT_TRUE(Plugin().ok()) << Plugin().error();
    host_ = std::make_unique<refhost::Host>(Plugin());
}

void HostTest::StartEffect() {
    ASSERT_EQ(host().globalSetup(), 0) << host().message();
    ASSERT_EQ(host().paramsSetup(), 0) << host().message();
}

} // namespace ztest
