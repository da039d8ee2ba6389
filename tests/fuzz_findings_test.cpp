// Faults that the fuzzing host (fuzz/plugin_fuzzer.cpp) found, each kept as the record that showed
// it: a world of width 0 that claims a height near the 32-bit limit. It holds no pixel and no byte,
// as a host hands it for a layer without columns; rendering it must cost nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "feather_filter.h"
#include "render_fixture.h"

namespace {

using rtest::Controls;

constexpr int32_t HugeHeight = std::numeric_limits<int32_t>::max();

// A world without pixels: width 0, `height` rows of no bytes.
EffectWorld ZeroWidthWorld(int32_t height) {
    static unsigned char nothing[16];
    EffectWorld world{};
    world.data = nothing;
    world.width = 0;
    world.height = height;
    world.pixelFormat = PixelFormatArgb32;
    return world;
}

class FuzzFindings : public rtest::RenderTest {};

// The passes visited every one of the two billion rows of no pixel and reported each to the host's
// progress callback: the frame never ended.
TEST_F(FuzzFindings, ZeroWidthFrameOfHugeHeightVisitsNoRow) {
    addChannel(rtest::RandomIds(ChannelTypeObjectId, DataTypeU16, 4, 4, 2, 3));
    addChannel(rtest::RandomCoverage(4, 4, 4));
    setControls(Controls{.channel = 2, .id = 1, .coverage = true});
    EffectWorld input = ZeroWidthWorld(HugeHeight);
    EffectWorld output = ZeroWidthWorld(HugeHeight);
    host().render.input = &input;
    host().render.output = &output;
    EXPECT_EQ(host().render.render(), 0) << host().message();
    EXPECT_TRUE(host().progressCalls.empty());
    EXPECT_EQ(host().channels.checkouts(), 2) << "both chunks were still checked out and in";
    expectBalanced();
}

// The host's feathering filter sized its working memory by the height of a world that has no
// pixel (tens of gigabytes for a width of 0), and ran out of memory.
TEST_F(FuzzFindings, FeatheringAZeroWidthOutputOfHugeHeightNeedsNoMemory) {
    addChannel(rtest::RandomIds(ChannelTypeObjectId, DataTypeU16, 4, 4, 2, 5));
    setControls(Controls{.channel = 2, .id = 1, .feather = 4.0});
    const refhost::Image input = rtest::RandomLayer(6, 5, 8, 6);
    EffectWorld output = ZeroWidthWorld(HugeHeight);
    host().render.input = const_cast<EffectWorld*>(input.world());
    host().render.output = &output;
    EXPECT_EQ(host().render.render(), 0) << host().message();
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

} // namespace
