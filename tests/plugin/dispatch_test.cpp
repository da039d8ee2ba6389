// The command entry point: which commands are answered, and what happens without global data.
#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace {

using zarnith_test::Bytes;

// Compares the host's records and callback counts before and after a command, so even a one-byte
// write by a command that should be ignored is caught. One helper supplies the ignored numbers and
// another sends them, first with no global data and then after a successful setup. The other tests
// take the global data away, by skipping setup, nulling the block behind the handle or failing its
// allocation, and check the fixed message or that nothing is released.
class DispatchTest : public zarnith_test::HostTest {};

// Leaves out 0, 1, 3, 4, 15, 23 and 24. A number the plug-in starts to answer must be removed
// here. The last three values straddle the signed 32-bit limit and reach the unsigned maximum.
const std::vector<uint32_t>& UnhandledCommands() {
    static const std::vector<uint32_t> commands = [] {
        std::vector<uint32_t> v = {2};
        for (uint32_t c = 5; c <= 14; ++c)
            v.push_back(c);
        for (uint32_t c = 16; c <= 22; ++c)
            v.push_back(c);
        v.insert(v.end(), {25, 26, 1000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu});
        return v;
    }();
    return commands;
}

void ExpectUnhandledLeaveRecordsAlone(refhost::Host& host) {
    for (uint32_t command : UnhandledCommands()) {
        const std::string in = Bytes(host.in);
        const std::string out = Bytes(host.out);
        // Fetching a text would leave both records unchanged, so the calls are counted as well.
        const int getStrings = host.faults.calls("getString");
        int extra = 0x5A5A5A5A;
        EXPECT_EQ(host.send(command, &extra), 0) << "command " << command;
        EXPECT_EQ(Bytes(host.in), in) << "HostInput changed by command " << command;
        EXPECT_EQ(Bytes(host.out), out) << "HostOutput changed by command " << command;
        EXPECT_EQ(extra, 0x5A5A5A5A) << "command " << command;
        EXPECT_EQ(host.faults.calls("getString"), getStrings) << "command " << command;
    }
}

TEST_F(DispatchTest, UnhandledCommandsTouchNothingBeforeAndAfterSetup) {
    // Non-zero filler makes a cleared message or flag word visible; over zeroed fields, writing
    // zeros would pass unnoticed.
    std::memset(host().out.returnMsg, 'x', sizeof(host().out.returnMsg) - 1);
    host().out.outFlags = 0x12345678;
    ExpectUnhandledLeaveRecordsAlone(host());
    ASSERT_EQ(host().globalSetup(), 0);
    ExpectUnhandledLeaveRecordsAlone(host());
}

// A host that sends a command before a successful global setup gets a failure code and a fixed
// message, not a crash.
TEST_F(DispatchTest, CommandsThatNeedGlobalDataFailCleanlyWithoutIt) {
    for (const uint32_t command : {uint32_t(CmdAbout), uint32_t(CmdParamsSetup), uint32_t(CmdEvent),
                                   uint32_t(CmdSmartRender)}) {
        host().clearMessage();
        EXPECT_NE(host().send(command), 0) << "command " << command;
        EXPECT_TRUE(host().errorShown()) << "command " << command;
        EXPECT_EQ(host().message(), "Zarnith is not initialized.") << "command " << command;
        EXPECT_EQ(host().faults.calls("getString"), 0);
    }
    EXPECT_TRUE(host().params.declarations().empty());
}

TEST_F(DispatchTest, NullGlobalBlockCountsAsNoGlobalData) {
    ASSERT_EQ(host().globalSetup(), 0);
    HostHandle handle = host().in.globalData;
    // Kept so the handle can point at its memory again before the fixture ends.
    void* block = *handle;
    *handle = nullptr;
    host().clearMessage();
    EXPECT_NE(host().send(CmdAbout), 0);
    EXPECT_EQ(host().message(), "Zarnith is not initialized.");
    *handle = block;
}

TEST_F(DispatchTest, SetdownWithoutGlobalDataReleasesNothing) {
    EXPECT_EQ(host().globalSetdown(), 0);
    EXPECT_EQ(host().faults.calls("unloadStrings"), 0);
    EXPECT_EQ(host().faults.calls("disposeHandle"), 0);
    EXPECT_EQ(host().in.globalData, nullptr);

    // After a failed setup, too.
    host().faults.failAt("newHandle", 1);
    EXPECT_EQ(host().globalSetup(), ErrOutOfMemory);
    // The failed setup may unload strings itself, so the count is taken after it and setdown must
    // add nothing.
    const int unloads = host().faults.calls("unloadStrings");
    EXPECT_EQ(host().globalSetdown(), 0);
    EXPECT_EQ(host().faults.calls("unloadStrings"), unloads);
    EXPECT_EQ(host().handles.badDisposals(), 0);
}

} // namespace
