// The coverage pass: kept pixels next to the chosen ID get their alpha weighted by the coverage
// channel.
#include <cmath>
#include <limits>

#include "support/render_fixture.h"

namespace {

using refhost::Channel;
using refhost::Image;
using render_test::Controls;

class CoverageTest : public render_test::RenderTest {};

struct FrameCase {
    int32_t depth;
    Controls controls;
    int32_t originX, originY;
    bool strided = false; // samples of two values and padded rows, in both chunks
};

const FrameCase kFrameCases[] = {
    {8, {.channel = 1, .id = 1, .coverage = true}, 0, 0},
    {16, {.channel = 2, .id = 2, .coverage = true}, 2, -1},
    {32, {.channel = 2, .id = 0, .invert = true, .coverage = true}, -2, 3},
    {8, {.channel = 2, .id = 3, .invert = true, .coverage = true}, 1, 1},
    {32, {.channel = 1, .id = 2, .coverage = true}, 0, 0},
    {16, {.channel = 2, .id = 1, .coverage = true}, 1, -2, true},
    {8, {.channel = 1, .id = 3, .invert = true, .coverage = true}, 0, 0, true},
};

TEST_F(CoverageTest, MatchesTheLiteralRuleAtEveryDepth) {
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " channel " << c.controls.channel << " invert "
                     << c.controls.invert << " strided " << c.strided);
        host().channels.clear();
        host().progressCalls.clear();
        const int checkouts = host().channels.checkouts();
        // IDs 0..3; the ID chunk is narrower and the coverage chunk shorter than the layer, so
        // that both kinds of chunk edge fall inside the frame.
        Channel ids = c.controls.channel == 1
                          ? render_test::RandomIds(ChannelTypeMaterial, DataTypeU8, 40, 21, 3, 21)
                          : render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 40, 21, 3, 22);
        Channel coverage = render_test::RandomCoverage(44, 18, 23);
        if (c.strided) {
            ids = render_test::Strided(ids, 2, 3);
            coverage = render_test::Strided(coverage, 2, 5);
        }
        addChannel(ids);
        addChannel(coverage);
        const Image layer = render_test::RandomLayer(43, 20, c.depth, 24);
        setControls(c.controls);
        Image output;
        ASSERT_EQ(render(layer, output, c.originX, c.originY), 0) << host().message();
        Image expected =
            render_test::ExpectedMatte(layer, channel(0), c.controls, c.originX, c.originY);
        render_test::ApplyExpectedCoverage(expected, channel(0), channel(1), c.controls, c.originX,
                                           c.originY);
        EXPECT_TRUE(render_test::SameImage(output, expected));
        // Progress: the matte's rows 0..19, then 20 + y, all with total 2 x 20.
        ASSERT_EQ(host().progressCalls.size(), 40u);
        for (int32_t i = 0; i < 40; ++i) {
            EXPECT_EQ(host().progressCalls[size_t(i)], std::make_pair(i, 40));
        }
        EXPECT_EQ(host().channels.checkouts() - checkouts, 2);
        expectBalanced();
    }
}

struct WeightCase {
    int32_t depth;
    float alpha; // the component's value (8 and 16 bits: the integer)
    float coverage;
    float expected;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// 255 x 0.5 + 0.5 = 128; 255.5 truncates to 255; 200 x 2.0 + 0.5 = 400.5 is clamped to 255 (not
// wrapped to 144); NaN and negative products give 0; at depth 32 nothing is clamped. An alpha of 0
// (-0.0 at depth 32) is not weighted, whatever the coverage.
const float kInf = std::numeric_limits<float>::infinity();
const WeightCase kWeightCases[] = {
    {8, 255, 0.5f, 128},      {8, 255, 1.0f, 255},      {8, 200, 2.0f, 255},
    {8, 100, kNaN, 0},        {8, 100, -3.0f, 0},       {8, 1, 0.4f, 0},
    {8, 0, kInf, 0},          {8, 3, kInf, 255},        {16, 400, 0.25f, 100},
    {16, 30000, 3.0f, 65535}, {16, 400, kNaN, 0},       {16, 401, 0.5f, 200},
    {16, 0, kNaN, 0},         {16, 7, -kInf, 0},        {32, 0.5f, 0.5f, 0.25f},
    {32, 0.5f, 3.0f, 1.5f},   {32, -1.0f, 0.0f, 0.0f},  {32, -0.0f, kNaN, -0.0f},
    {32, 0.0f, kInf, 0.0f},   {32, 2.0f, -kInf, -kInf},
};

// Each case on a row of nine such pixels, all with the chosen ID: the pixels at the row's ends go
// through the literal neighbour test, the seven between through the row kernel (four at a time
// and one by one).
TEST_F(CoverageTest, WeightingAtEachDepth) {
    constexpr int32_t Width = 9;
    for (const WeightCase& c : kWeightCases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " alpha " << c.alpha << " cov " << c.coverage);
        host().channels.clear();
        Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, Width, 1);
        Channel coverage = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, Width, 1);
        Image layer(Width, 1, c.depth);
        // At depth 32 the float's bits; below, the integer value (a float case is never
        // converted to an integer type, which is undefined for -1).
        uint32_t bits = 0;
        if (c.depth == 32) {
            std::memcpy(&bits, &c.alpha, 4);
        } else {
            bits = uint32_t(c.alpha);
        }
        for (int32_t x = 0; x < Width; ++x) {
            refhost::SetSample(ids, x, 0, 4);
            refhost::SetSample(coverage, x, 0, c.coverage);
            render_test::SetAlphaBits(layer, x, 0, bits);
        }
        addChannel(ids);
        addChannel(coverage);
        setControls({.channel = 2, .id = 4, .coverage = true});
        Image output;
        ASSERT_EQ(render(layer, output), 0);
        uint32_t expected = 0;
        if (c.depth == 32) {
            std::memcpy(&expected, &c.expected, 4);
        } else {
            expected = uint32_t(c.expected);
        }
        for (int32_t x = 0; x < Width; ++x) {
            EXPECT_EQ(render_test::AlphaBits(output, x, 0), expected) << "pixel " << x;
        }
    }
}

// A row of five pixels: IDs 1 1 2 1 1, all with coverage 0.5, alpha 200 (depth 8).
class NeighbourTest : public CoverageTest {
protected:
    Image renderRow(const Controls& controls) {
        Channel ids = refhost::MakeChannel(ChannelTypeMaterial, DataTypeU8, 5, 1);
        const int values[5] = {1, 1, 2, 1, 1};
        for (int32_t x = 0; x < 5; ++x) {
            refhost::SetSample(ids, x, 0, values[x]);
        }
        Channel coverage = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, 5, 1);
        for (int32_t x = 0; x < 5; ++x) {
            refhost::SetSample(coverage, x, 0, 0.5);
        }
        host().channels.clear();
        addChannel(ids);
        addChannel(coverage);
        setControls(controls);
        Image layer(5, 1, 8);
        for (int32_t x = 0; x < 5; ++x) {
            render_test::SetAlphaBits(layer, x, 0, 200);
        }
        Image output;
        EXPECT_EQ(render(layer, output), 0);
        return output;
    }
    static std::vector<uint32_t> alphas(const Image& image) {
        std::vector<uint32_t> out;
        for (int32_t x = 0; x < image.width(); ++x) {
            out.push_back(render_test::AlphaBits(image, x, 0));
        }
        return out;
    }
};

TEST_F(NeighbourTest, InvertedKeptPixelsAreWeightedOnlyNextToTheChosenId) {
    // Invert keeps the pixels whose ID is not 2; of those only the two beside the 2 are weighted.
    const Image out = renderRow({.channel = 1, .id = 2, .invert = true, .coverage = true});
    EXPECT_EQ(alphas(out), (std::vector<uint32_t>{200, 100, 0, 100, 200}));
}

TEST_F(NeighbourTest, ClearedPixelsStayClearedWhateverTheirCoverage) {
    const Image out = renderRow({.channel = 1, .id = 2, .coverage = true});
    EXPECT_EQ(alphas(out), (std::vector<uint32_t>{0, 0, 100, 0, 0}));
}

TEST_F(CoverageTest, CoverageChunkOfAnotherTypeChangesNothing) {
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 9, 7, 2, 1));
    Channel coverage = render_test::RandomIds(ChannelTypeCoverage, DataTypeU8, 9, 7, 255, 2);
    addChannel(coverage);
    const Controls controls{.channel = 2, .id = 1, .coverage = true};
    setControls(controls);
    const Image layer = render_test::RandomLayer(9, 7, 16, 3);
    Image output;
    ASSERT_EQ(render(layer, output), 0);
    EXPECT_TRUE(render_test::SameImage(
        output, render_test::ExpectedMatte(layer, channel(0), controls, 0, 0)));
    EXPECT_FALSE(host().errorShown());
    expectBalanced();
}

TEST_F(CoverageTest, NoCoverageChannelLeavesTheMatteAndCountsTheProgressBase) {
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 9, 7, 2, 1));
    const Controls controls{.channel = 2, .id = 1, .coverage = true};
    setControls(controls);
    const Image layer = render_test::RandomLayer(9, 7, 32, 3);
    Image output;
    ASSERT_EQ(render(layer, output), 0);
    EXPECT_TRUE(render_test::SameImage(
        output, render_test::ExpectedMatte(layer, channel(0), controls, 0, 0)));
    ASSERT_EQ(host().progressCalls.size(), 7u);
    EXPECT_EQ(host().progressCalls.back(), std::make_pair(6, 14)) << "T counts the coverage pass";
    expectBalanced();
}

TEST_F(CoverageTest, FailuresEndTheFrameBalanced) {
    struct Failure {
        const char* callback;
        int nth;
        int channelCheckouts;
        bool featherLookedUp;
    };
    // The second FindChannelByType / CheckoutChannel is the coverage channel's; the 7th progress
    // call is the coverage pass's second row; the first CheckinChannel is the coverage chunk's.
    const Failure cases[] = {{"FindChannelByType", 2, 1, false},
                             {"CheckoutChannel", 2, 1, false},
                             {"progress", 7, 2, false},
                             {"CheckinChannel", 1, 2, false}};
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 6, 5, 2, 1));
    addChannel(render_test::RandomCoverage(6, 5, 2));
    setControls({.channel = 2, .id = 1, .feather = 2.0, .coverage = true});
    const Image layer = render_test::RandomLayer(6, 5, 8, 3);
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.callback);
        const int checkouts = host().channels.checkouts();
        host().faults.reset();
        host().faults.failAt(c.callback, c.nth, 55);
        Image output;
        EXPECT_EQ(render(layer, output), 55);
        EXPECT_EQ(host().channels.checkouts() - checkouts, c.channelCheckouts);
        EXPECT_EQ(host().faults.calls("getCallbackAddr"), 0) << "no feather after a failure";
        EXPECT_EQ(host().faults.calls("CheckinChannel"), c.channelCheckouts);
        expectBalanced();
    }
}

} // namespace
