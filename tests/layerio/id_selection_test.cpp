// Selections of several IDs: the name patterns, resolving a request against a frame's names, the
// channels that present a set to the effect (the exact Cryptomatte matte from every rank, checked
// against the matte computed from the file's own planes), and the readout of a pixel's ranks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "layerio/cryptomatte_channels.h"
#include "layerio/file_error.h"
#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "layerio/name_pattern.h"
#include "layerio/selection_channels.h"
#include "support/exact_cryptomatte.h"
#include "support/program_support.h"

namespace program_test {
namespace {

// Follows a selection from request text to the channels an effect reads, first on small hand-made
// inputs and then on a Blender render. ResolveSelection turns IDs, names and excludes into sorted
// numbers, and PresentSelection turns those into an ID channel marked with a single ID, plus a
// coverage channel when Cryptomatte coverage is asked for. Expected values for the render are
// worked out here from its raw planes, so the loader is not checked against itself. The render's
// tests share one loaded layer and must leave it as they found it.
const std::string BlenderRender =
    std::string(ZARNITH_TEST_FIXTURES) + "/blender/render_480x270.exr";
// Prefix of the render's Cryptomatte planes; rank 0 keeps its ID in this name plus "00.r" and its
// coverage in this name plus "00.g".
const std::string ObjectLayer = "ViewLayer.CryptoObject";

// A text counts as a pattern only if a special character stands in it unescaped: Box\[1] is a
// plain name that unescapes to Box[1], while Box[1] is a pattern that matches Box1 and not its own
// spelling. Unlike shell file matching, * also takes a slash and a leading dot.
TEST(NamePatterns, ShellPatternsWithBackslashEscapes) {
    const struct {
        const char* text;
        const char* name;
        bool pattern;
        bool matches;
    } cases[] = {
        {"Tree_*", "Tree_01", true, true}, {"Tree_*", "tree_01", true, false},
        {"?all", "Ball", true, true},      {"?all", "Baall", true, false},
        {"[BC]*", "Crate", true, true},    {"[!F]*", "Floor", true, false},
        {"[a-c]x", "bx", true, true},      {"*", "Rig/arm.L", true, true},
        {"*", ".hidden", true, true},      {"Box\\[1]", "Box[1]", false, true},
        {"Box\\*", "Box*", false, true},   {"Box\\*", "Boxes", false, false},
        {"Box[1]", "Box1", true, true},    {"Box[1]", "Box[1]", true, false},
        {"Ball", "Ball", false, true},     {"Ball", "Ball.001", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.name);
        EXPECT_EQ(layerio::IsNamePattern(c.text), c.pattern);
        // The row's expected flag picks the comparison, not IsNamePattern's answer, so a wrong
        // classification fails on its own line and does not change which function is tried.
        const bool matches = c.pattern ? layerio::MatchesNamePattern(c.text, c.name)
                                       : layerio::UnescapedName(c.text) == c.name;
        EXPECT_EQ(matches, c.matches);
    }
}

// \xNN is the byte NN, as the program shows what a terminal would not print (shown_text.h): a
// literal byte, even where it is a pattern's character; \\ is one backslash.
TEST(NamePatterns, HexEscapesAreLiteralBytes) {
    // Some literals below are split because a C++ \x escape takes in as many hex digits as follow:
    // without the split, the e of evil would join the byte before it. In the row a\\x41 the first
    // backslash escapes the second, which leaves x41 as plain letters.
    const struct {
        const char* text;
        // A std::string, because the \x00 row expects a name of one zero byte, which a plain C
        // string would end at.
        std::string name;
        bool pattern;
        bool matches;
    } cases[] = {
        {"a\\x2A", "a*", false, true},
        {"a\\x2a", "a*", false, true},
        {"a\\x2A", "ab", false, false},
        {"a\\x2A*", "a*b", true, true},
        {"a\\x2A*", "ab", true, false},
        {"[\\x41B]", "A", true, true},
        {"a\\\\b", "a\\b", false, true},
        {"a\\\\x41", "a\\x41", false, true},
        {"\\xE2\\x80\\xAEevil",
         "\xE2\x80\xAE"
         "evil",
         false, true},
        {"*\\xE2\\x80\\x8B*",
         "zero\xE2\x80\x8B"
         "width",
         true, true},
        {"\\xC2\\x85", "\xC2\x85", false, true},
        {"\\x80?",
         "\x80"
         "b",
         true, true},
        {"\\x00", std::string(1, '\0'), false, true},
        // Not two hex digits: a literal x, as before.
        {"\\xZ1", "xZ1", false, true},
        {"\\x4", "x4", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.name);
        EXPECT_EQ(layerio::IsNamePattern(c.text), c.pattern);
        const bool matches = c.pattern ? layerio::MatchesNamePattern(c.text, c.name)
                                       : layerio::UnescapedName(c.text) == c.name;
        EXPECT_EQ(matches, c.matches);
    }
}

// Builds the name table of a Cryptomatte layer without a file. A name's number is its position
// plus one, so Ball, given first, is 1, and 0 stays free for no object.
layerio::IdNames Names(const std::vector<std::string>& names) {
    layerio::IdNames n;
    n.layer = "CryptoObject";
    n.names = names;
    n.named = names.size();
    for (const std::string& name : names) {
        // Kept in the same order as names, so that one index serves both lists.
        n.bits.push_back(layerio::CryptomatteIdBitsOfName(name));
    }
    return n;
}

TEST(SelectionResolution, IdsNamesAndPatternsJoinAndExcludesTakeAway) {
    // 1 Ball, 2 Block, 3 Crate, 4 Floor, 5 Tree_01, 6 Tree_02, 7 Tree_10
    const layerio::IdNames names =
        Names({"Ball", "Block", "Crate", "Floor", "Tree_01", "Tree_02", "Tree_10"});
    // A request lists IDs, then names, then excludes. IDs come back sorted and without repeats,
    // and are not checked against the table: 9 stays although there are seven names. With excludes
    // alone the start is the whole table: 1 to 7 less Floor (4) and B* (1, 2) leaves 3, 5, 6, 7.
    const struct {
        const char* label;
        layerio::SelectionRequest request;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"ids as given, once each, in order", {{9, 2, 2}, {}, {}}, {2, 9}},
        {"a name", {{}, {"Crate"}, {}}, {3}},
        {"a pattern", {{}, {"Tree_0?"}, {}}, {5, 6}},
        {"ids, names and patterns", {{1}, {"Floor", "Tree_*"}, {}}, {1, 4, 5, 6, 7}},
        {"a pattern less one name", {{}, {"Tree_*"}, {"Tree_02"}}, {5, 7}},
        {"excludes alone: all but", {{}, {}, {"Floor", "B*"}}, {3, 5, 6, 7}},
        {"an exclude of what is not chosen", {{3}, {}, {"Floor"}}, {3}},
        {"everything excluded", {{}, {"Ball"}, {"Ball"}}, {}},
        {"an escaped literal", {{}, {"Tree\\_01"}, {}}, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const layerio::Selection s =
            layerio::ResolveSelection(c.request, &names, layerio::AuxKind::Object, "x.exr");
        EXPECT_EQ(s.numbers, c.numbers);
        // An exclude counts as matched once the frame has such a name, even if it takes nothing
        // away, as when Floor is excluded from a choice of Crate alone.
        EXPECT_TRUE(s.unmatched.empty());
        // The numbers are sorted, so the ID that stands for the set is its smallest, and 0 when
        // the set is empty.
        EXPECT_EQ(s.id(), c.numbers.empty() ? 0u : c.numbers.front());
    }
    // An ID pass has numbers only.
    EXPECT_EQ(
        layerio::ResolveSelection({{5, 2}, {}, {}}, nullptr, layerio::AuxKind::Object, "x.exr")
            .numbers,
        (std::vector<uint32_t>{2, 5}));
}

TEST(SelectionResolution, AMissingNameListsTheNearestAndAMissingPatternIsReported) {
    const layerio::IdNames names = Names({"Ball", "Block", "Crate", "Floor", "Globe"});
    // Gives the error's text, or a fixed text if nothing was thrown, so that a missing error shows
    // up as a mismatch in the comparisons below.
    const auto message = [&](const layerio::SelectionRequest& r, const layerio::IdNames* n) {
        try {
            layerio::ResolveSelection(r, n, layerio::AuxKind::Object, "x.exr");
        } catch (const layerio::FileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // The message starts with the option at fault, so the user sees which argument to change, and
    // lists three of the five names with the closest first.
    EXPECT_EQ(message({{}, {"Bal"}, {}}, &names),
              "--name Bal: x.exr (Cryptomatte layer CryptoObject) has no object of that name; "
              "the nearest: \"Ball\", \"Block\", \"Crate\"");
    EXPECT_EQ(message({{}, {"Ball"}, {"Flor"}}, &names),
              "--exclude Flor: x.exr (Cryptomatte layer CryptoObject) has no object of that "
              "name; the nearest: \"Floor\", \"Block\", \"Globe\"");
    // Without a name table an ID alone would resolve, but a name in any part of the request,
    // excludes included, is an error.
    EXPECT_EQ(message({{1}, {}, {"Ball"}}, nullptr),
              "--exclude Ball: x.exr has no Cryptomatte names of objects");

    // A pattern without a match is the caller's to judge: in one frame of a sequence it is an
    // empty matte, over the whole range an error.
    const layerio::Selection s = layerio::ResolveSelection({{}, {"Ball", "Tree_*"}, {"Z?"}}, &names,
                                                           layerio::AuxKind::Object, "x.exr");
    // Ball is still chosen although both patterns beside it found nothing; each of those is
    // recorded with its option, names before excludes.
    EXPECT_EQ(s.numbers, (std::vector<uint32_t>{1}));
    EXPECT_EQ(s.unmatched, (std::vector<std::string>{"--name Tree_*", "--exclude Z?"}));
    try {
        layerio::PatternsMustMatch(s, names, layerio::AuxKind::Object, "x.exr");
        // Reached only if the call returns; without this line a missing exception would let the
        // test pass.
        ADD_FAILURE() << "no error";
    } catch (const layerio::FileError& e) {
        EXPECT_STREQ(e.what(), "--name Tree_*: x.exr (Cryptomatte layer CryptoObject) has no "
                               "object whose name matches it");
    }
}

// A layer of 4 x 2 pixels with object IDs and a coverage channel, from an ID pass.
layerio::Layer IndexLayer(const std::vector<uint16_t>& ids) {
    // Expects eight IDs, row by row: the copy below takes its length from ids, and the channel has
    // room for 4 x 2 values of two bytes.
    layerio::Layer layer;
    layer.colour = refhost::Image(4, 2, 32);
    layer.channels.push_back(
        refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 4, 2, "IndexOB"));
    std::memcpy(layer.channels.back().bytes.data(), ids.data(), ids.size() * 2);
    layer.channels.push_back(refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, 4, 2, "cov"));
    return layer;
}

// Reads a 16-bit channel as numbers, two bytes each. Copying avoids reading the byte buffer
// through a pointer of another type.
std::vector<uint16_t> IdValues(const refhost::Channel& c) {
    std::vector<uint16_t> v(c.bytes.size() / 2);
    std::memcpy(v.data(), c.bytes.data(), c.bytes.size());
    return v;
}

// The set 2, 5, 9 is served under 2: each pixel with one of the three becomes 2 and the others 0,
// so 3 and 1 vanish and {0, 2, 5, 9, 3, 5, 1, 2} turns into {0, 2, 2, 2, 0, 2, 0, 2}.
TEST(SelectionChannels, ASetOfIndexIdsCarriesTheSmallestWhileTheRenderLastsThenTheLayersOwn) {
    const std::vector<uint16_t> ids = {0, 2, 5, 9, 3, 5, 1, 2};
    layerio::Layer layer = IndexLayer(ids);
    layerio::Selection set;
    set.numbers = {2, 5, 9};
    for (const bool coverage : {false, true}) {
        SCOPED_TRACE(coverage ? "coverage" : "hard");
        layerio::PresentedSelection p =
            layerio::PresentSelection(layer, layerio::AuxKind::Object, set, coverage, false);
        EXPECT_EQ(p.id, 2u);
        ASSERT_EQ(p.channels.size(), 1u); // the file's coverage serves as it stands
        {
            // The presented channel takes the place of the layer's own for as long as this object
            // lives, which is why the count stays at two. The inner braces end its life before the
            // check that the file's IDs are back.
            const layerio::ChannelsPresented lent(layer, p.channels);
            EXPECT_EQ(IdValues(*layer.find(ChannelTypeObjectId)),
                      (std::vector<uint16_t>{0, 2, 2, 2, 0, 2, 0, 2}));
            EXPECT_EQ(layer.channels.size(), 2u);
        }
        EXPECT_EQ(IdValues(*layer.find(ChannelTypeObjectId)), ids);
    }
    // One ID: the layer's own channel is the presentation. None: a selection ID no pixel has.
    set.numbers = {5};
    // This holds with coverage and inversion both asked for: an ID pass with one chosen ID needs
    // no channel made.
    EXPECT_TRUE(layerio::PresentSelection(layer, layerio::AuxKind::Object, set, true, true)
                    .channels.empty());
    set.numbers = {};
    layerio::PresentedSelection none =
        layerio::PresentSelection(layer, layerio::AuxKind::Object, set, false, false);
    ASSERT_EQ(none.channels.size(), 1u);
    const std::vector<uint16_t> served = IdValues(none.channels[0]);
    // Which ID stands for the empty set is left open; what counts is that no pixel carries it, or
    // an empty selection would pick something.
    EXPECT_EQ(std::count(served.begin(), served.end(), uint16_t(none.id)), 0);
}

// The Blender render's objects through the loader: every rank, and the presented channels of a
// set against the matte computed from the file's planes.
class BlenderSelection : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the class, so the render is read once for
    // them all. The file is read twice over, as raw planes and through the loader, to give two
    // independent views of the same pixels.
    static void SetUpTestSuite() {
        planes_ = new ExrPlanes(ReadExrPlanes(BlenderRender));
        layerio::LayerRequest request;
        request.kinds = {layerio::AuxKind::Object, layerio::AuxKind::Coverage};
        // The expected mattes come from the Cryptomatte planes, so the loader is told to take its
        // IDs from there too.
        request.cryptomatte.source = layerio::IdSource::Cryptomatte;
        layer_ = new layerio::Layer(layerio::LoadExrLayer(BlenderRender, request));
    }
    static void TearDownTestSuite() {
        delete planes_;
        delete layer_;
    }
    static ExrPlanes* planes_;
    static layerio::Layer* layer_;
};
// Null until the suite is set up, so deleting one that was never filled does nothing.
ExrPlanes* BlenderSelection::planes_ = nullptr;
layerio::Layer* BlenderSelection::layer_ = nullptr;

TEST_F(BlenderSelection, CryptomatteWithCoverageServesTheSumOfEveryRankOverAlpha) {
    const std::vector<float>& alpha = planes_->planes.at("ViewLayer.Combined.A");
    const layerio::IdNames& names = *layerio::FindIdNames(*layer_, layerio::AuxKind::Object);
    const std::vector<std::vector<std::string>> sets = {
        {"Ball"}, {"Globe"}, {"Floor"}, {"Crate", "Ring", "Spike"}, {"Block", "Globe"}};
    size_t beyondRank0 = 0;
    for (const std::vector<std::string>& set : sets) {
        layerio::SelectionRequest request;
        request.names = set;
        const layerio::Selection selection =
            layerio::ResolveSelection(request, &names, layerio::AuxKind::Object, BlenderRender);
        const std::vector<float> s = CryptomatteCoverage(*planes_, ObjectLayer, set);
        // The last argument stops the sum after the first rank, to show below how much the deeper
        // ranks add.
        const std::vector<float> rank0 = CryptomatteCoverage(*planes_, ObjectLayer, set, 1);
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(set.front() + (invert ? ", inverted" : ""));
            layerio::PresentedSelection p = layerio::PresentSelection(
                *layer_, layerio::AuxKind::Object, selection, true, invert);
            EXPECT_EQ(p.id, selection.numbers.front());
            // With Cryptomatte the coverage has to be made for the set, so it comes as a second
            // channel after the IDs; an ID pass above gets by with one.
            ASSERT_EQ(p.channels.size(), 2u);
            const std::vector<uint16_t> ids = IdValues(p.channels[0]);
            const float* coverage = reinterpret_cast<const float*>(p.channels[1].bytes.data());
            size_t wrongMarks = 0, wrongCoverage = 0, marked = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                const float a = alpha[i];
                // Coverage is taken relative to alpha: 0.3 of the set in a pixel of alpha 0.6 is a
                // share of 0.5. Where alpha is 0 the share is 0, which also avoids the division.
                const float share = a > 0.0f ? std::clamp(s[i] / a, 0.0f, 1.0f) : 0.0f;
                // Allows for rounding in the summed ranks: at alpha 1 a sum from about 0.99902 up
                // counts as the whole pixel.
                const bool whole = s[i] > 0.0f && s[i] >= a * (1.0f - 1.0f / 1024.0f);
                // Inverted, only pixels the set fills whole keep its ID. One that is half covered
                // must not be marked, so that it counts as outside and brings in its remaining
                // 0.5.
                const bool mark = invert ? whole : s[i] > 0.0f;
                const float expected = invert ? (a > 0.0f ? 1.0f - share : 1.0f) : share;
                wrongMarks += (ids[i] == p.id) != mark ? 1 : 0;
                wrongCoverage += std::abs(coverage[i] - expected) > 1e-6f ? 1 : 0;
                marked += mark ? 1 : 0;
                // Counted in the pass that is not inverted only, or each pixel would count twice;
                // the margin of 0.02 keeps rounding out of the count.
                beyondRank0 += !invert && s[i] > rank0[i] + 0.02f ? 1 : 0;
            }
            // Keeps the two zero counts below from passing on a matte that marks next to nothing.
            EXPECT_GT(marked, 50u);
            EXPECT_EQ(wrongMarks, 0u);
            EXPECT_EQ(wrongCoverage, 0u);
        }
    }
    // The ranks above 0 matter: without them these pixels would lose coverage.
    EXPECT_GT(beyondRank0, 200u);
}

TEST_F(BlenderSelection, CryptomatteWithoutCoverageChoosesByTheRankZeroId) {
    const layerio::IdNames& names = *layerio::FindIdNames(*layer_, layerio::AuxKind::Object);
    const std::vector<std::string> set = {"Ball", "Ring"};
    layerio::SelectionRequest request;
    request.names = set;
    const layerio::Selection selection =
        layerio::ResolveSelection(request, &names, layerio::AuxKind::Object, BlenderRender);
    layerio::PresentedSelection p =
        layerio::PresentSelection(*layer_, layerio::AuxKind::Object, selection, false, false);
    ASSERT_EQ(p.channels.size(), 1u);
    const std::vector<uint16_t> ids = IdValues(p.channels[0]);
    const std::vector<float>& id0 = planes_->planes.at(ObjectLayer + "00.r");
    const std::vector<float>& cov0 = planes_->planes.at(ObjectLayer + "00.g");
    const uint32_t ball = layerio::CryptomatteIdBitsOfName("Ball");
    const uint32_t ring = layerio::CryptomatteIdBitsOfName("Ring");
    size_t wrong = 0, marked = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The plane stores the ID's 32 bits in a float. They are copied out and compared as an
        // integer, since a float comparison fails on bit patterns that happen to be NaN.
        uint32_t bits = 0;
        std::memcpy(&bits, &id0[i], 4);
        const bool chosen = cov0[i] > 0.0f && (bits == ball || bits == ring);
        // Counts both kinds of error: a chosen pixel without the ID and a marked pixel that was
        // not chosen.
        wrong += (ids[i] == p.id) != chosen ? 1 : 0;
        marked += chosen ? 1 : 0;
    }
    EXPECT_GT(marked, 1000u);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(BlenderSelection, AReadoutListsEveryRankThatCoversThePixelWithItsNameAndCoverage) {
    const layerio::IdNames& names = *layerio::FindIdNames(*layer_, layerio::AuxKind::Object);
    const layerio::IdRanks& ranks = *layerio::FindIdRanks(*layer_, layerio::AuxKind::Object);
    // One full coverage plane per name, worked out once here and not again for each sampled pixel.
    std::vector<std::vector<float>> byName;
    for (const std::string& name : names.names) {
        byName.push_back(CryptomatteCoverage(*planes_, ObjectLayer, {name}));
    }
    size_t several = 0;
    for (int y = 0; y < planes_->height; y += 7) {
        for (int x = 0; x < planes_->width; x += 5) {
            std::vector<std::pair<std::string, float>> expected;
            for (size_t n = 0; n < names.names.size(); ++n) {
                const float c = byName[n][size_t(y) * size_t(planes_->width) + size_t(x)];
                if (c > 0.0f) {
                    expected.emplace_back(names.names[n], c);
                }
            }
            const std::vector<layerio::RankSample> got = layerio::RanksAt(ranks, names, x, y);
            std::vector<std::pair<std::string, float>> seen;
            for (size_t k = 0; k < got.size(); ++k) {
                seen.emplace_back(got[k].name, got[k].coverage);
                EXPECT_EQ(*names.nameOf(got[k].number), got[k].name);
                // Equal neighbours are allowed; only a rise in coverage from one rank to the next
                // is an error.
                if (k > 0) {
                    EXPECT_LE(got[k].coverage, got[k - 1].coverage) << "ranks out of order";
                }
            }
            // RanksAt orders by coverage, while expected follows the name table. Sorting by name
            // makes them comparable, which relies on the table being in ascending order; the
            // coverages must then agree exactly, without a tolerance.
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, expected) << "pixel " << x << ", " << y;
            several += got.size() > 1 ? 1 : 0;
        }
    }
    // Makes sure the sampled grid met enough pixels with more than one object, as the order check
    // does nothing on a single rank.
    EXPECT_GT(several, 20u);
    EXPECT_TRUE(layerio::RanksAt(ranks, names, -1, 0).empty());
    // The width itself is the first column past the right edge; outside the image the readout is
    // empty and not an error.
    EXPECT_TRUE(layerio::RanksAt(ranks, names, planes_->width, 0).empty());
}

} // namespace
} // namespace program_test
