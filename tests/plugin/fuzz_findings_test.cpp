// Faults that the fuzzing host (fuzz/plugin_fuzzer.cpp) found, each kept as the record that showed
// it.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "refhost/feather_filter.h"
#include "support/render_fixture.h"

namespace {

using render_test::Controls;

constexpr int32_t HugeHeight = std::numeric_limits<int32_t>::max();

// A world without pixels: width 0, `height` rows of no bytes, as a host hands it for a layer
// without columns. Rendering it must cost nothing.
EffectWorld ZeroWidthWorld(int32_t height) {
    static unsigned char nothing[16];
    EffectWorld world{};
    world.data = nothing;
    world.width = 0;
    world.height = height;
    world.pixelFormat = PixelFormatArgb32;
    return world;
}

class FuzzFindings : public render_test::RenderTest {};

// A zero-width frame of huge height once kept the fuzzer busy for two billion progress calls; the
// passes then skipped the rows of a world without columns, and the host lost its per-row progress.
// The fuzzer bounds the heights it makes instead: every pass reports each row, whatever the width.
TEST_F(FuzzFindings, ZeroWidthFrameReportsEveryRow) {
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 4, 4, 2, 3));
    addChannel(render_test::RandomCoverage(4, 4, 4));
    setControls(Controls{.channel = 2, .id = 1, .feather = 2.0, .coverage = true});
    constexpr int32_t LayerHeight = 10;
    host().in.layerHeight = LayerHeight;
    EffectWorld input = ZeroWidthWorld(4);
    EffectWorld output = ZeroWidthWorld(4);
    host().render.input = &input;
    host().render.output = &output;
    EXPECT_EQ(host().smartRender(), 0) << host().message();
    constexpr int32_t Total = LayerHeight * 3; // matte, coverage and feather passes
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {0, Total},  {1, Total},  {2, Total},  {3, Total},  // the matte pass's rows
        {10, Total}, {11, Total}, {12, Total}, {13, Total}, // the coverage pass's
    };
    EXPECT_EQ(host().progressCalls, expected);
    EXPECT_EQ(host().render.featherCalls.size(), 1u);
    EXPECT_EQ(host().channels.checkouts(), 2) << "both chunks were checked out and in";
    expectBalanced();
}

// The host's feathering filter sized its working memory by the height of a world that has no
// pixel (tens of gigabytes for a width of 0), and ran out of memory.
TEST_F(FuzzFindings, FeatheringAZeroWidthOutputOfHugeHeightNeedsNoMemory) {
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 4, 4, 2, 5));
    setControls(Controls{.channel = 2, .id = 1, .feather = 4.0});
    const refhost::Image input = render_test::RandomLayer(6, 5, 8, 6);
    EffectWorld output = ZeroWidthWorld(HugeHeight);
    host().render.input = const_cast<EffectWorld*>(input.world());
    host().render.output = &output;
    EXPECT_EQ(host().smartRender(), 0) << host().message();
    ASSERT_EQ(host().render.featherCalls.size(), 1u);
    EXPECT_EQ(host().render.featherCalls[0].result, 0);
    expectBalanced();

    int steps = 0;
    EXPECT_EQ(refhost::FeatherAlpha(output, 4.0, 0, 1,
                                    [&](int32_t, int32_t) {
                                        ++steps;
                                        return ErrNone;
                                    }),
              0);
    EXPECT_EQ(steps, 0) << "a world without pixels has no line to report";
}

// Coverage values of huge magnitude inside a row (the row kernel, not the edges): the weighted
// alpha is clamped to what the component holds. The sanitized clang build converted the unclamped
// product (-4e22 to a 32-bit integer: undefined behaviour).
TEST_F(FuzzFindings, HugeCoverageInsideARowIsClampedAtDepths8And16) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float coverage[] = {1.0f, -7.4e20f, inf, -inf, nan, 1e30f, 1.0f};
    const int32_t width = int32_t(std::size(coverage));
    refhost::Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, width, 1);
    refhost::Channel cov = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, width, 1);
    for (int32_t x = 0; x < width; ++x) {
        refhost::SetSample(ids, x, 0, 4);
        refhost::SetSample(cov, x, 0, coverage[x]);
    }
    addChannel(ids);
    addChannel(cov);
    setControls(Controls{.channel = 2, .id = 4, .coverage = true});
    for (const int32_t depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const uint32_t max = depth == 8 ? 255u : 65535u;
        refhost::Image layer(width, 1, depth);
        for (int32_t x = 0; x < width; ++x) {
            render_test::SetAlphaBits(layer, x, 0, 57);
        }
        refhost::Image output;
        ASSERT_EQ(render(layer, output), 0) << host().message();
        const uint32_t expected[] = {57, 0, max, 0, 0, max, 57};
        for (int32_t x = 0; x < width; ++x) {
            EXPECT_EQ(render_test::AlphaBits(output, x, 0), expected[x]) << "column " << x;
        }
    }
    expectBalanced();
}

} // namespace
