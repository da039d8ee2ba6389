// The matte list as text: what the page's field shows reads back as the same selection, names
// that hold commas, quotes, spaces, leading dashes or only digits among them; what cannot be read
// is one line naming why.
#include <gtest/gtest.h>

#include "zarnith-host/viewer/selection_text.h"
#include "zarnith-host/viewer/viewer_requests.h"

namespace zarnith_host::viewer {
namespace {

// Gives the tests one pair of limits, 32000 for the highest ID and 4096 for the number of entries,
// which the refusal cases step just past.
layerio::SelectionRequest Parsed(const std::string& text) {
    return ParseSelectionText(text, 32000, 4096);
}

TEST(SelectionText, SaysASelectionThatReadsBackTheSame) {
    // Fields are ids, names, excludes. The name "12" must not return as an ID, nor "-dash" as an
    // exclude.
    const std::vector<layerio::SelectionRequest> selections = {
        {{2, 5, 32000}, {}, {}},
        {{}, {"Ball", "red box", "a,b", "say \"hi\"", "back\\slash", "-dash", "12", " pad "}, {}},
        {{7}, {"Tree_*", "[ab]"}, {"Tree_07", "x y"}},
        {{}, {}, {"Floor"}},
    };
    for (const layerio::SelectionRequest& s : selections) {
        const std::string text = SelectionText(s);
        const layerio::SelectionRequest back = Parsed(text);
        EXPECT_EQ(back.ids, s.ids) << text;
        EXPECT_EQ(back.names, s.names) << text;
        EXPECT_EQ(back.excludes, s.excludes) << text;
    }
    // Pins the exact wording, since a round trip alone would accept any quoting or order that
    // reads back.
    EXPECT_EQ(SelectionText({{3}, {"Ball", "red box"}, {"Tree_07"}}),
              "3, Ball, \"red box\", -Tree_07");
}

TEST(SelectionText, ReadsWhatAPersonTypes) {
    const layerio::SelectionRequest s = Parsed("  Ball ,\"Crate\",  G* , -Globe, 4");
    EXPECT_EQ(s.ids, std::vector<uint32_t>{4});
    EXPECT_EQ(s.names, (std::vector<std::string>{"Ball", "Crate", "G*"}));
    EXPECT_EQ(s.excludes, std::vector<std::string>{"Globe"});
    // Blank text is an empty selection, unlike a blank entry beside a comma, which is refused.
    EXPECT_TRUE(Parsed("   ").empty());
}

TEST(SelectionText, RefusesWhatCannotBeRead) {
    // Each text is paired with a fragment its message must contain; the twenty-digit number
    // exceeds even 64 bits, so it must not wrap into range.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ball, \"unclosed", "quote that is not closed"},
        {"Ball,,Crate", "empty entry"},
        {"Ball,", "empty entry"},
        {"\"a\" b", "comma after the quoted entry"},
        {"32001", "above ID Selection's 32000"},
        {"99999999999999999999", "above ID Selection's"},
    };
    for (const auto& [text, why] : cases) {
        try {
            Parsed(text);
            // Reached only when nothing was thrown; the failure is non-fatal, so later cases still
            // run.
            ADD_FAILURE() << text << " was read";
        } catch (const BadRequest& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos)
                << text << ": " << e.what();
        }
    }
    // One entry plus 4096 more makes 4097, so repeats of the same ID count towards the limit.
    std::string many = "1";
    for (int i = 0; i < 4096; ++i) {
        many += ",1";
    }
    EXPECT_THROW(Parsed(many), BadRequest);
}

} // namespace
} // namespace zarnith_host::viewer
