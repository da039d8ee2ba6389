// Global setup, global setdown and the about text.
#include "support/test_support.h"

namespace {

// Runs global setup, about and global setdown through the fixture's host and checks what each
// leaves in the host's records, handle store and string table. Setup loads the strings, then
// allocates the block that keeps the table pointer; setdown releases both. The failure cases
// inject an error into one of those two steps and expect the host's fields as they were, apart
// from the error flag and message. Some tests swap a host callback for a local function to control
// or observe a single step.
class GlobalCommandsTest : public zarnith_test::HostTest {};

// Setup adds these bits to what the host already set: with 0x1 and 0x80000000 present, the result
// is 0x82008041.
constexpr uint32_t SetupFlags = 0x2008040;

TEST_F(GlobalCommandsTest, SetupStoresHandleVersionAndFlags) {
    host().out.outFlags = 0x1 | 0x80000000u; // bits the host had set stay set
    host().out.outFlags2 = 0xFFFFFFFFu;      // replaced, not ORed
    ASSERT_EQ(host().globalSetup(), 0) << host().message();

    EXPECT_EQ(host().out.version, 689665u);
    EXPECT_EQ(host().out.outFlags2, 0x8001440u);
    EXPECT_EQ(host().out.outFlags, SetupFlags | 0x1 | 0x80000000u);
    ASSERT_NE(host().out.globalData, nullptr);
    EXPECT_EQ(host().out.globalData, host().in.globalData);
    EXPECT_TRUE(host().handles.live(host().in.globalData));
    EXPECT_EQ(host().handles.sizeOf(host().in.globalData), 8u);
    // The block holds what loadStrings left in the effect's variable.
    const auto* globals = static_cast<const GlobalData*>(*host().in.globalData);
    EXPECT_EQ(globals->stringTable, host().strings.token());
    EXPECT_EQ(host().strings.tableId(), 4139);
    EXPECT_FALSE(host().errorShown());
}

// The injected and expected codes are separate because they can differ: a loadStrings code comes
// back unchanged, 7 as 7 and -3 as -3, while a failed newHandle is reported as ErrOutOfMemory
// whatever was injected.
struct SetupFailure {
    const char* name;
    const char* callback;
    HostErr injected;
    HostErr expected;
};

// Test logs name the case rather than dump its bytes.
void PrintTo(const SetupFailure& c, std::ostream* os) {
    *os << c.name;
}

class GlobalSetupFailureTest : public GlobalCommandsTest,
                               public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(GlobalSetupFailureTest, FailureLeavesNoHandleAndReportsFixedMessage) {
    const SetupFailure f = GetParam();
    host().faults.failAt(f.callback, 1, f.injected);
    // Marker values: a setup that fills in its results before it has succeeded would overwrite 77
    // or 88.
    host().out.version = 77;
    host().out.outFlags2 = 88;
    host().out.outFlags = 0x1;

    EXPECT_EQ(host().globalSetup(), f.expected);
    EXPECT_EQ(host().message(), "Zarnith could not be initialized.");
    EXPECT_EQ(host().out.outFlags, 0x1u | OutFlagDisplayError);
    EXPECT_EQ(host().out.version, 77u);
    EXPECT_EQ(host().out.outFlags2, 88u);
    EXPECT_EQ(host().out.globalData, nullptr);
    EXPECT_EQ(host().in.globalData, nullptr);
    EXPECT_EQ(host().handles.liveCount(), 0u);
    // The variable still held a table, so it was unloaded once.
    EXPECT_EQ(host().faults.calls("unloadStrings"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, GlobalSetupFailureTest,
    ::testing::Values(SetupFailure{"LoadStrings", "loadStrings", 7, 7},
                      SetupFailure{"LoadStringsNegative", "loadStrings", -3, -3},
                      SetupFailure{"NewHandle", "newHandle", 1, ErrOutOfMemory}),
    [](const auto& param) { return std::string(param.param.name); });

// Fails like the injected loadStrings error but also nulls the caller's variable, which leaves no
// table to unload.
HostErr LoadStringsClearing(void** table, int32_t) {
    *table = nullptr;
    return 9;
}

TEST_F(GlobalCommandsTest, FailedLoadThatClearedTheVariableUnloadsNothing) {
    host().in.loadStrings = LoadStringsClearing;
    EXPECT_EQ(host().globalSetup(), 9);
    EXPECT_EQ(host().faults.calls("unloadStrings"), 0);
    EXPECT_EQ(host().message(), "Zarnith could not be initialized.");
}

TEST_F(GlobalCommandsTest, AboutFormatsVersionIntoReturnMessage) {
    ASSERT_EQ(host().globalSetup(), 0);
    const uint32_t flags = host().out.outFlags;
    ASSERT_EQ(host().send(CmdAbout), 0);
    const std::string about = host().message();
    // A search with rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(about.rfind("Zarnith, v1.5#{cr}#{cr}", 0), 0u) << about;
    const std::string tail = "#{cr}#{cr}Matte a layer by material or object ID.";
    ASSERT_GE(about.size(), tail.size());
    EXPECT_EQ(about.substr(about.size() - tail.size()), tail);
    // A leftover percent sign would mean a conversion in the text was not replaced by its number.
    EXPECT_EQ(about.find('%'), std::string::npos);
    EXPECT_EQ(host().out.outFlags, flags);
}

// disposeHandle that records what the block held at the moment it was disposed.
void* gStringTableAtDispose = reinterpret_cast<void*>(1);
// The block is read before it is disposed, because its contents can't be relied on afterwards. The
// recorder starts at a non-null value, so a dispose that never ran is not mistaken for a cleared
// table.
void RecordingDispose(HostHandle handle) {
    gStringTableAtDispose = static_cast<GlobalData*>(*handle)->stringTable;
    refhost::Host::current()->handles.dispose(handle);
}

TEST_F(GlobalCommandsTest, SetdownClearsTableThenDisposesHandle) {
    ASSERT_EQ(host().globalSetup(), 0);
    host().utils.disposeHandle = RecordingDispose;
    ASSERT_EQ(host().globalSetdown(), 0);
    EXPECT_EQ(gStringTableAtDispose, nullptr);
    EXPECT_EQ(host().in.globalData, nullptr);
    EXPECT_EQ(host().out.globalData, nullptr);
    EXPECT_EQ(host().handles.liveCount(), 0u);
    EXPECT_EQ(host().strings.unloads(), 1);
    EXPECT_FALSE(host().strings.loaded());
}

// One allocation per round shows that setdown leaves nothing behind for the next setup to reuse or
// trip over.
TEST_F(GlobalCommandsTest, SessionCanBeRepeated) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(host().globalSetup(), 0);
        ASSERT_EQ(host().globalSetdown(), 0);
    }
    EXPECT_EQ(host().handles.allocations(), 3);
    EXPECT_EQ(host().handles.liveCount(), 0u);
}

} // namespace
