// Texts the effect cuts to fit the host's buffers (a control's name, the info-panel lines, the
// message in returnMsg) keep whole UTF-8 characters: a character that does not fit is left out
// whole, never cut in half.
#include <string>
#include <vector>

#include "support/effect_controls.h"
#include "support/test_support.h"

namespace {

using refhost::Host;

// One multi-byte character placed so that it starts `room` bytes before the end of what fits.
struct CutCase {
    const char* name;
    std::string character;
    size_t room;
};

const CutCase kCutCases[] = {
    {"two_bytes_one_fits", "\xC3\xA9", 1},           // é
    {"two_bytes_both_fit", "\xC3\xA9", 2},           // é, ending on the last byte that fits
    {"three_bytes_one_fits", "\xE2\x82\xAC", 1},     // €
    {"three_bytes_two_fit", "\xE2\x82\xAC", 2},      // €
    {"four_bytes_three_fit", "\xF0\x9D\x84\x9E", 3}, // 𝄞
    {"four_bytes_all_fit", "\xF0\x9D\x84\x9E", 4},   // 𝄞
    {"ascii_after_the_boundary", "z", 0},            // nothing to split: cut at the boundary
};

// A text of `prefix` and 'a's up to `fit - room` bytes, the case's character, and more text after
// it; and what a cut to `fit` bytes keeps: the character when it fits whole, else nothing of it.
struct CutText {
    std::string text;
    std::string kept;
};

CutText MakeCutText(const std::string& prefix, size_t fit, const CutCase& c) {
    const std::string head = prefix + std::string(fit - c.room - prefix.size(), 'a');
    const bool whole = c.character.size() <= c.room;
    CutText t;
    t.text = head + c.character + std::string(40, 'b');
    t.kept = whole ? (head + c.character + std::string(c.room - c.character.size(), 'b')) : head;
    return t;
}

constexpr size_t NameFits = ParamNameSize - 1;
constexpr size_t LineFits = InfoLineSize - 1;
constexpr size_t MessageFits = ReturnMsgSize - 1;

// Positions of the controls in the parameter array, and indices of the effect's texts.
using effect_controls::AuxChannel;
using effect_controls::IdSelection;
constexpr int32_t StrAbout = 0;
constexpr int32_t StrAuxChannel = 1;
constexpr int32_t StrIdSelection = 3;
constexpr int32_t StrNoChannelSuite = 7;
constexpr int32_t StrLayerCoordinates = 10;
constexpr int32_t StrObjectId = 15;
constexpr int32_t StrObjectIdNotAvailable = 16;

class TextTruncation : public zarnith_test::HostTest {
protected:
    // A fresh host with the effect's global setup done and nothing else.
    Host& freshHost() {
        host_ = std::make_unique<Host>(zarnith_test::Plugin());
        EXPECT_EQ(host().globalSetup(), 0) << host().message();
        return host();
    }
    // A host whose layer has a 4 x 4 object-ID channel holding 7 everywhere.
    Host& hostWithObjectIds() {
        freshHost();
        EXPECT_EQ(host().paramsSetup(), 0) << host().message();
        refhost::Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 4, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                refhost::SetSample(ids, x, y, 7);
            }
        }
        host().channels.add(ids);
        return host();
    }
};

TEST_F(TextTruncation, ControlNamesKeepWholeCharacters) {
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        Host& h = freshHost();
        const CutText aux = MakeCutText("", NameFits, c);
        const CutText id = MakeCutText("ID ", NameFits, c);
        zarnith_test::OverrideText(h, StrAuxChannel, aux.text);
        zarnith_test::OverrideText(h, StrIdSelection, id.text);
        ASSERT_EQ(h.paramsSetup(), 0) << h.message();
        EXPECT_EQ(h.params.find(AuxChannel)->name, aux.kept);
        EXPECT_EQ(h.params.find(IdSelection)->name, id.kept);
    }
}

TEST_F(TextTruncation, InfoPanelLinesKeepWholeCharacters) {
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        // Line 1 and the found text are formats: the cut applies to the formatted line.
        Host& h = hostWithObjectIds();
        const CutText coordinates = MakeCutText("%d,%d ", LineFits + 2, c);
        const CutText found = MakeCutText("%d ", LineFits + 1, c);
        zarnith_test::OverrideText(h, StrLayerCoordinates, coordinates.text);
        zarnith_test::OverrideText(h, StrObjectId, found.text);
        ASSERT_EQ(h.click(2, 1), 0);
        ASSERT_EQ(h.events.infoDraws, 1);
        // "%d,%d " becomes "2,1 " (two bytes shorter), "%d " becomes "7 " (one byte shorter).
        const CutText line1 = MakeCutText("2,1 ", LineFits, c);
        const CutText line2 = MakeCutText("7 ", LineFits, c);
        EXPECT_EQ(h.events.infoLine1, line1.kept);
        EXPECT_EQ(h.events.infoLine2, line2.kept);

        // The not-available text is shown as it stands.
        const CutText notAvailable = MakeCutText("", LineFits, c);
        zarnith_test::OverrideText(h, StrObjectIdNotAvailable, notAvailable.text);
        ASSERT_EQ(h.click(30, 30), 0);
        EXPECT_EQ(h.events.infoLine2, notAvailable.kept);
    }
}

TEST_F(TextTruncation, MessagesKeepWholeCharacters) {
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        // An error reported from the string table: a click while the host offers no suites.
        Host& h = hostWithObjectIds();
        const CutText error = MakeCutText("", MessageFits, c);
        zarnith_test::OverrideText(h, StrNoChannelSuite, error.text);
        h.in.suiteBroker = nullptr;
        ASSERT_EQ(h.click(1, 1), 0);
        EXPECT_TRUE(h.errorShown());
        EXPECT_EQ(h.message(), error.kept);

        // The about text is a format: "v%ld.%ld " becomes "v1.5 " (four bytes shorter).
        h.clearMessage();
        const CutText about = MakeCutText("v%ld.%ld ", MessageFits + 4, c);
        zarnith_test::OverrideText(h, StrAbout, about.text);
        ASSERT_EQ(h.send(CmdAbout), 0);
        EXPECT_EQ(h.message(), MakeCutText("v1.5 ", MessageFits, c).kept);
    }
}

} // namespace
