// The viewer samples the layer, its IDs and the matte on a window's screen pixels: grid pixel i
// shows layer pixel floor(origin + (i + 0.5) * step), or nothing outside the layer, and a
// preview's downsampled world is read at that pixel scaled by its factor.
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "zarnith-host/viewer/view_grid.h"

namespace {

using zarnith_host::viewer::GridSamples;
using zarnith_host::viewer::NoId;
using zarnith_host::viewer::SampleIds;
using zarnith_host::viewer::SampleRgba8;
using zarnith_host::viewer::ViewGrid;

// Checks the viewer's sampling on inputs small enough to work out by hand, first the index mapping
// along one axis, then colours and IDs on a two-dimensional grid. Whatever lies outside the layer
// has its own marker in each result: -1 for an index, four zero bytes for a colour, NoId for an
// ID.
TEST(ViewGrid, EachGridPixelSamplesTheLayerPixelItShows) {
    struct Case {
        const char* what;
        double origin, step;
        int32_t count, layerSize;
        double scale;
        int32_t worldSize;
        std::vector<int32_t> expected;
    };
    // Take step 4 on 10 pixels: the centres fall at 2, 6 and 10, and 10 is already outside.
    // Flooring matters left of the edge, where -0.51 + 0.5 = -0.01 must give -1 and not 0. In the
    // last case layer pixel 4 scales to 4 * 0.25 = 1, past a world of one pixel, so it is held at
    // index 0.
    const Case cases[] = {
        {"100 %, the layer's left edge two pixels in",
         -2.0,
         1.0,
         6,
         3,
         1.0,
         3,
         {-1, -1, 0, 1, 2, -1}},
        {"200 %: each layer pixel on two grid pixels", 0.0, 0.5, 6, 3, 1.0, 3, {0, 0, 1, 1, 2, 2}},
        {"25 %: every fourth pixel, from the middle of each block",
         0.0,
         4.0,
         3,
         10,
         1.0,
         10,
         {2, 6, -1}},
        {"a fractional scroll just before the edge", -0.25, 1.0, 2, 2, 1.0, 2, {0, 1}},
        {"a scroll just before a pixel's end", -0.51, 1.0, 2, 2, 1.0, 2, {-1, 0}},
        {"1/2 of a 5-pixel layer: a world of 3, nothing beyond the layer",
         0.0,
         1.0,
         6,
         5,
         0.5,
         3,
         {0, 0, 1, 1, 2, -1}},
        {"a world rounded down (1/4 of 5 pixels: 1) still covers the layer",
         0.0,
         1.0,
         5,
         5,
         0.25,
         1,
         {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GridSamples(c.origin, c.step, c.count, c.layerSize, c.scale, c.worldSize),
                  c.expected);
    }
}

TEST(ViewGrid, SampledPixelsAreRoundedStraightRgbaAndTransparentOutsideRawOrWithoutATransform) {
    refhost::Image world(2, 1, 32);
    PixelF32* p = world.pixels<PixelF32>(0);
    p[0] = {0.5f, 1.0f, 0.25f, 0.0f};
    p[1] = {1.0f, std::nanf(""), -1.0f, 2.0f}; // as the PNG writer: NaN and below 0 give 0
    const ViewGrid grid{-1.0, 0.0, 1.0, 4, 1};
    const std::vector<unsigned char> expected = {0, 0, 0,   0,   255, 64, 0, 128,
                                                 0, 0, 255, 255, 0,   0,  0, 0};
    EXPECT_EQ(SampleRgba8(world, {1, 1}, 2, 1, grid, nullptr), expected);
    // Raw at no exposure and gamma 1 is the same rounding, through the display rows.
    const auto raw = zarnith_host::viewer::DisplayTransform::BuiltIn(false, 0.0, 1.0, "raw");
    EXPECT_EQ(SampleRgba8(world, {1, 1}, 2, 1, grid, &raw), expected);
}

TEST(ViewGrid, IdsOnTheGridWithNoIdOutsideTheLayerOrWithoutAChannel) {
    refhost::Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 3, 2);
    refhost::SetSample(ids, 0, 1, 7);
    refhost::SetSample(ids, 2, 1, 65535);
    // The column centres are 0.75, 2.25 and 3.75, so the third is beyond a width of 3; the second
    // row's centre, 2.25, is below a height of 2.
    const ViewGrid grid{0.0, 0.0, 1.5, 3, 2}; // layer pixels 0, 2, (4: outside); rows 0, 2
    EXPECT_EQ(SampleIds(&ids, grid), (std::vector<uint32_t>{0, 0, NoId, NoId, NoId, NoId}));
    const ViewGrid lower{0.0, 1.0, 1.0, 3, 1};
    EXPECT_EQ(SampleIds(&ids, lower), (std::vector<uint32_t>{7, 0, 65535}));
    // A null channel still gives one entry per grid pixel, so the result's size depends on the
    // grid alone.
    EXPECT_EQ(SampleIds(nullptr, lower), (std::vector<uint32_t>(3, NoId)));
}

} // namespace
