// The reference host's own services, where a fault would mislead every other test.
#include "support/test_support.h"

namespace {

class HostServicesTest : public zarnith_test::HostTest {};

// The effect reaches these through the records, during a command; call them the same way.
HostErr gServiceResult = 0;
std::string gLongText(600, 'y');

HostErr UseServices(uint32_t, HostInput* in, HostOutput* out, ParamRecord**, EffectWorld*, void*) {
    in->utils->sprintf(out->returnMsg, "%s", gLongText.c_str());
    HostHandle h = in->utils->newHandle(24);
    if (h == nullptr || *h == nullptr) {
        gServiceResult = 1;
        return 1;
    }
    in->utils->disposeHandle(h);
    const void* suite = nullptr;
    in->suiteBroker->AcquireSuite("No Such Suite", 1, &suite);
    gServiceResult = suite == nullptr ? 0 : 2;
    in->suiteBroker->AcquireSuite(ChannelSuiteName, ChannelSuiteVersion1, &suite);
    in->suiteBroker->ReleaseSuite(ChannelSuiteName, ChannelSuiteVersion1);
    return suite == nullptr ? 3 : 0;
}

TEST(HostServices, ServicesAreBoundedCountedAndBalanced) {
    refhost::Host host(UseServices);
    ASSERT_EQ(host.send(CmdAbout), 0);
    EXPECT_EQ(gServiceResult, 0);
    EXPECT_EQ(host.message(), std::string(ReturnMsgSize - 1, 'y'));
    EXPECT_EQ(host.handles.allocations(), 1);
    EXPECT_EQ(host.handles.liveCount(), 0u);
    EXPECT_EQ(host.suites.acquisitions(ChannelSuiteName), 1);
    EXPECT_EQ(host.suites.releases(ChannelSuiteName), 1);
    EXPECT_EQ(host.suites.outstanding(), 0);
}

TEST(HostServices, FaultPlanFailsTheNthCallOnly) {
    refhost::FaultPlan plan;
    plan.failAt("progress", 3, 42);
    std::vector<HostErr> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(plan.enter("progress"));
    EXPECT_EQ(got, (std::vector<HostErr>{0, 0, 42, 0, 0}));
    plan.failAt("progress", 2, 7, /*sticky=*/true);
    got.clear();
    for (int i = 0; i < 3; ++i)
        got.push_back(plan.enter("progress"));
    EXPECT_EQ(got, (std::vector<HostErr>{0, 7, 7}));
    EXPECT_EQ(plan.calls("progress"), 8);
}

TEST(HostServices, StringTableWithoutEndMarkerIsRefused) {
    StringTableEntry entries[2] = {{"k=v", 0, 0, 0}, {"k2=v2", 0, 0, 0}};
    StringTableDesc desc = {"T", 2, entries, 0};
    refhost::StringService strings;
    void* table = &desc;
    EXPECT_NE(strings.load(&table, 1), 0);
    EXPECT_EQ(table, &desc);
    EXPECT_STREQ(strings.get(&strings, 0), "");
}

} // namespace
