// The smart pre-render command: the whole layer at the current downsampling is checked out and
// declared as the result, whatever part the host asked for.
#include <climits>

#include "support/render_fixture.h"

namespace {

// Fixture for tests that call the pre-render command directly and then compare the rectangles it
// declares with the layer check-out the host recorded.
class PreRenderTest : public render_test::RenderTest {
protected:
    // Sets the layer size and the two downsampling factors on the host, then runs the command. The
    // return value is the command's error code; the caller keeps `result`, so values put in it
    // beforehand reach the command.
    HostErr preRender(int32_t width, int32_t height, HostRational x, HostRational y,
                      PreRenderOutput& result) {
        host().in.layerWidth = width;
        host().in.layerHeight = height;
        host().in.downsampleX = x;
        host().in.downsampleY = y;
        RenderRequest request{};
        // A small, off-origin part that equals no expected rectangle, so a command that passed the
        // request through would fail the comparisons.
        request.rect = {3, 4, 5, 6};
        return host().preRender(request, result);
    }
};

// One edge of the layer: its full length, the factor applied to it, and the length the result must
// have. The same row serves for width and for height.
struct RectCase {
    int32_t size;
    HostRational factor;
    int32_t expected;
};

// Each product in single precision, truncated: 499.5 gives 499, and 7/12 of 108 is 62.999996 in
// single precision, 62 (exact arithmetic would give 63). A zero denominator gives the value the
// IEEE quotient leads to, saturated: +infinity the largest 32-bit value, 0/0 (NaN) gives 0.
const RectCase kRectCases[] = {
    {640, {1, 1}, 640},  {999, {1, 2}, 499},      {108, {7, 12}, 62},
    {1920, {1, 3}, 640}, {1000, {1, 3}, 333},     {5, {1, 0}, INT32_MAX},
    {5, {0, 0}, 0},      {5, {-1, 0}, INT32_MIN}, {INT32_MAX, {2, 1}, INT32_MAX},
};

TEST_F(PreRenderTest, ResultIsTheWholeLayerAtTheDownsampling) {
    for (const RectCase& c : kRectCases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.factor.num << "/" << c.factor.den);
        PreRenderOutput result{};
        // The second pre-render below is recorded too, so without this reset the count of one
        // check-out would fail from the second case on.
        host().render.reset();
        // Width and height go through the same rule; the height uses the vertical factor.
        ASSERT_EQ(preRender(c.size, 7, c.factor, {1, 1}, result), 0);
        const HostRect expected{0, 0, c.expected, 7};
        EXPECT_EQ(zarnith_test::Bytes(result.resultRect), zarnith_test::Bytes(expected));
        EXPECT_EQ(zarnith_test::Bytes(result.maxResultRect), zarnith_test::Bytes(expected));
        ASSERT_EQ(host().render.layerCheckouts.size(), 1u);
        EXPECT_EQ(zarnith_test::Bytes(host().render.layerCheckouts[0].request.rect),
                  zarnith_test::Bytes(expected));
        // The same case with the axes swapped: 999 at 1/2 must now give a bottom of 499 while the
        // right edge stays 7. A mix-up of the two factors shows here.
        ASSERT_EQ(preRender(7, c.size, {1, 1}, c.factor, result), 0);
        EXPECT_EQ(result.resultRect.bottom, c.expected);
        EXPECT_EQ(result.resultRect.right, 7);
    }
}

TEST_F(PreRenderTest, RequestIsCopiedWithTheFullRectangleAndFlagsKept) {
    host().in.layerWidth = 50;
    host().in.layerHeight = 40;
    host().in.currentTime = 48;
    host().in.timeStep = 2;
    host().in.timeScale = 25;
    RenderRequest request{};
    request.rect = {10, 10, 20, 20};
    request.field = 2;
    // Distinct non-zero values, a reserved slot included, so that a field dropped on the way to
    // the check-out shows in the byte comparison.
    request.channelMask = 0xABCD;
    request.preserveRgbOfZeroAlpha = 1;
    request.reserved2[3] = 77;
    const std::string before = zarnith_test::Bytes(request);
    PreRenderOutput result{};
    // Bit 0 is clear here and set in the expected 0x8041, so the command must add its flag to what
    // is there instead of assigning it.
    result.outputFlags = 0x8040;
    result.reserved = 9;
    ASSERT_EQ(host().preRender(request, result), 0);
    EXPECT_EQ(zarnith_test::Bytes(request), before) << "the host's request is not modified";

    ASSERT_EQ(host().render.layerCheckouts.size(), 1u);
    const refhost::LayerCheckout& checkout = host().render.layerCheckouts[0];
    EXPECT_EQ(checkout.paramIndex, 0);
    EXPECT_EQ(checkout.checkoutId, 0);
    EXPECT_EQ(checkout.time, 48);
    EXPECT_EQ(checkout.timeStep, 2);
    EXPECT_EQ(checkout.timeScale, 25u);
    // Only the rectangle may differ from the host's request.
    RenderRequest expected = request;
    expected.rect = {0, 0, 50, 40};
    EXPECT_EQ(zarnith_test::Bytes(checkout.request), zarnith_test::Bytes(expected));

    EXPECT_EQ(result.outputFlags, 0x8041);
    EXPECT_EQ(result.reserved, 9);
    EXPECT_EQ(result.resultFlag, 1) << "forwarded from the check-out";
    EXPECT_EQ(host().faults.calls("checkinParam"), 0) << "no parameter is read at pre-render";
}

TEST_F(PreRenderTest, FailedCheckoutStillFillsTheOutput) {
    // The first layer check-out fails with 37, and that code must come back unchanged. The
    // rectangles are still due: 30 x 20 at 1/2 gives 15 x 10.
    host().faults.failAt("checkoutLayer", 1, 37);
    PreRenderOutput result{};
    EXPECT_EQ(preRender(30, 20, {1, 2}, {1, 2}, result), 37);
    const HostRect expected{0, 0, 15, 10};
    EXPECT_EQ(zarnith_test::Bytes(result.resultRect), zarnith_test::Bytes(expected));
    EXPECT_EQ(zarnith_test::Bytes(result.maxResultRect), zarnith_test::Bytes(expected));
    EXPECT_EQ(result.outputFlags, 0x1);
    EXPECT_EQ(result.resultFlag, 0) << "the check-out result is cleared before the call";
    EXPECT_FALSE(host().errorShown());
}

} // namespace
