// The string table the effect hands to the host at global setup.
#include <cstdio>

#include "support/test_support.h"

namespace {

// Captures the string table descriptor on its way to the host and checks the raw entries against
// what the host then serves. The fixture swaps in a hook for loadStrings and runs global setup;
// the hook stores the descriptor in gSeenDesc and still forwards the call. The tests need both
// sides, reading entries through gSeenDesc and served texts through the host's token and an index.
const StringTableDesc* gSeenDesc = nullptr;

// Reads the descriptor before forwarding, because load gets the same pointer and may write to it.
HostErr CapturingLoadStrings(void** table, int32_t tableId) {
    gSeenDesc = static_cast<const StringTableDesc*>(*table);
    return refhost::Host::current()->strings.load(table, tableId);
}

class StringTableTest : public zarnith_test::HostTest {
protected:
    void SetUp() override {
        zarnith_test::HostTest::SetUp();
        gSeenDesc = nullptr;
        host().in.loadStrings = CapturingLoadStrings;
        // The hook must be in place by now, since global setup is what loads the table. A fatal
        // failure here keeps the test bodies from dereferencing a null descriptor.
        ASSERT_EQ(host().globalSetup(), 0);
        ASSERT_NE(gSeenDesc, nullptr);
    }
};

TEST_F(StringTableTest, DescriptorNamesTableAndCountsEndMarker) {
    EXPECT_STREQ(gSeenDesc->tableName, "VRKO_ZARNITH");
    EXPECT_EQ(gSeenDesc->entryCount, 18u);
    EXPECT_EQ(gSeenDesc->reserved, 0u);
    // The count of 18 includes the marker: texts take indices 0 to 16, the marker index 17.
    const StringTableEntry& end = gSeenDesc->entries[17];
    EXPECT_EQ(end.text, nullptr);
    EXPECT_EQ(end.host1, ~uintptr_t(0));
    EXPECT_EQ(end.host2, ~uintptr_t(0));
    EXPECT_EQ(end.host3, 0u);
}

TEST_F(StringTableTest, EntriesAreKeyedByIndexWithTheirDisplayTexts) {
    const char* expected[17] = {
        nullptr, // the about text, checked on its own
        "Aux. Channel",
        "Material ID|Object ID",
        "ID Selection",
        "Invert",
        "Feather",
        " ",
        "Cannot acquire multi-channel suite.",
        "Out of memory.",
        "Depth not available",
        "Layer Coordinates: %d, %d",
        "Material ID = %d",
        "Material ID not available",
        "Datatype mismatch",
        "Use Coverage",
        "Object ID = %d",
        "Object ID not available",
    };
    for (int i = 0; i < 17; ++i) {
        const StringTableEntry& e = gSeenDesc->entries[i];
        ASSERT_NE(e.text, nullptr) << i;
        char key[32];
        std::snprintf(key, sizeof key, "$$$/QZ/Zarnith/LStr/%04d=", i);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check; entry 6 must begin with "$$$/QZ/Zarnith/LStr/0006=".
        EXPECT_EQ(std::string(e.text).rfind(key, 0), 0u) << e.text;
        EXPECT_EQ(e.host1, 0u);
        EXPECT_EQ(e.host2, 0u);
        EXPECT_EQ(e.host3, 0u);
        if (expected[i] != nullptr) {
            EXPECT_EQ(std::string(e.text + std::strlen(key)), expected[i]) << i;
            // The host serves the same text by index.
            EXPECT_EQ(host().strings.get(host().strings.token(), i), std::string(expected[i]));
        }
    }
    // The raw entry still holds its %ld and #{cr} placeholders, so they are matched literally.
    const std::string about = gSeenDesc->entries[0].text;
    EXPECT_NE(about.find("=Zarnith, v%ld.%ld#{cr}#{cr}"), std::string::npos);
    EXPECT_NE(about.find("#{cr}#{cr}Matte a layer by material or object ID."), std::string::npos);
}

TEST_F(StringTableTest, BlankEntryIsOneSpaceNotEmpty) {
    EXPECT_STREQ(host().strings.get(host().strings.token(), 6), " ");
}

} // namespace
