/*
 * Loads the plug-in on first use and keeps it for the whole run, while each test gets its own host
 * on it. OverrideText swaps the host's text function for one that looks in a map first; the real
 * function and the map are shared by the process, so they serve one overridden host at a time.
 */
#include "support/test_support.h"

#include <map>
#include <utility>

namespace zarnith_test {

refhost::PluginLibrary& Plugin() {
    static refhost::PluginLibrary plugin(refhost::DefaultPluginPath());
    return plugin;
}

void HostTest::SetUp() {
    ASSERT_TRUE(Plugin().ok()) << Plugin().error();
    host_ = std::make_unique<refhost::Host>(Plugin());
}

namespace {

using GetStringFn = const char* (*)(void*, int32_t, int32_t, int32_t);
GetStringFn gRealGetString = nullptr;
std::map<int32_t, std::string> gTextOverrides;

const char* OverriddenGetString(void* table, int32_t index, int32_t r1, int32_t r2) {
    const auto it = gTextOverrides.find(index);
    return it != gTextOverrides.end() ? it->second.c_str() : gRealGetString(table, index, r1, r2);
}

} // namespace

void OverrideText(refhost::Host& host, int32_t index, std::string text) {
    // The first override on a host saves its real function and drops the texts of an earlier host.
    // Further ones just add entries; saving again would make the replacement call itself.
    if (host.in.getString != OverriddenGetString) {
        gRealGetString = host.in.getString;
        gTextOverrides.clear();
        host.in.getString = OverriddenGetString;
    }
    gTextOverrides[index] = std::move(text);
}

void HostTest::StartEffect() {
    ASSERT_EQ(host().globalSetup(), 0) << host().message();
    ASSERT_EQ(host().paramsSetup(), 0) << host().message();
}

} // namespace zarnith_test
