// The feather pass and the host's feathering filter: the radius handed over, the progress range,
// the failures, and the softened alpha against a directly computed Gaussian.
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "refhost/feather_filter.h"
#include "support/render_fixture.h"

namespace {

using refhost::Channel;
using refhost::Image;
using render_test::Controls;

// Renders frames with the feather control set and checks the filter call the host recorded, the
// progress calls, the result codes and the softened alpha. The fixture supplies a block of chosen
// IDs and an opaque layer; the matte expected from them goes through DirectBoxes, or
// DirectGaussian for a looser comparison, to give the alpha the output should have. The
// FeatherFilter tests call refhost::FeatherAlpha directly, without the plug-in. The host's filter
// and progress records grow from frame to frame, so tests that count them over several frames
// reset them in between.
class FeatherTest : public render_test::RenderTest {
protected:
    // A layer whose matte keeps a block in the middle: IDs 1 inside, 0 outside.
    void addBlockIds(int32_t width, int32_t height) {
        Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, width, height);
        // Integer division sets the bounds: at 40 x 30 the block covers x 13..25 and y 7..21. The
        // samples not set here keep ID 0.
        for (int32_t y = height / 4; y < height * 3 / 4; ++y) {
            for (int32_t x = width / 3; x < width * 2 / 3; ++x) {
                refhost::SetSample(ids, x, y, 1);
            }
        }
        addChannel(ids);
    }
    static Image OpaqueLayer(int32_t width, int32_t height, int32_t depth) {
        Image layer = render_test::RandomLayer(width, height, depth, 5);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Component 0 is the alpha. With 1 everywhere the matte is exactly 1 inside the
                // block and 0 outside, while the random colours let SameColour notice a change to
                // them.
                layer.setComponent(x, y, 0, 1.0f);
            }
        }
        return layer;
    }
};

// The expected radius is the stored value in single precision times the mean of the two downsample
// factors: 10 at 1/1 and 1/2 gives 10 x (1 + 0.5) / 2 = 7.5.
struct RadiusCase {
    double feather; // the control's stored value
    HostRational x, y;
    double radius;
};

TEST_F(FeatherTest, RadiusScalesWithTheDownsampling) {
    const RadiusCase cases[] = {
        {10.0, {1, 1}, {1, 1}, 10.0},
        {10.0, {1, 2}, {1, 2}, 5.0},
        {10.0, {1, 1}, {1, 2}, 7.5},
        // The value is narrowed to single precision first: not the double 0.1.
        {0.1, {1, 1}, {1, 1}, double(0.1f)},
        {0.1, {1, 2}, {1, 2}, double(0.1f) * 0.5},
    };
    addBlockIds(40, 30);
    const Image layer = OpaqueLayer(40, 30, 8);
    for (const RadiusCase& c : cases) {
        SCOPED_TRACE(c.radius);
        host().render.reset();
        setControls({.channel = 2, .id = 1, .feather = c.feather});
        refhost::FrameSettings settings;
        settings.depth = 8;
        settings.downsampleX = c.x;
        settings.downsampleY = c.y;
        Image output;
        ASSERT_EQ(host().renderFrame(layer, settings, output), 0) << host().message();
        ASSERT_EQ(host().render.featherCalls.size(), 1u);
        // Exact comparison is possible because the factors 1, 0.75 and 0.5 are exact in binary,
        // and 0.1 is expected as the float's value widened to double.
        EXPECT_EQ(host().render.featherCalls[0].radius, c.radius);
        EXPECT_EQ(host().render.featherCalls[0].mode, FeatherModeAlpha);
        // The filter gets the output's own pixel memory, so it softens in place.
        EXPECT_EQ(host().render.featherCalls[0].world->data, output.world()->data);
        expectBalanced();
    }
}

TEST_F(FeatherTest, FeatherZeroLooksUpNoFilter) {
    addBlockIds(8, 8);
    setControls({.channel = 2, .id = 1, .feather = 0.0});
    Image output;
    ASSERT_EQ(render(OpaqueLayer(8, 8, 16), output), 0);
    EXPECT_EQ(host().faults.calls("getCallbackAddr"), 0);
    // Eight matte rows numbered from 0 end at (7, 8): with feather 0 the total holds one pass, and
    // no filter steps follow.
    EXPECT_EQ(host().progressCalls.back(), std::make_pair(7, 8));
}

TEST_F(FeatherTest, ZeroDenominatorGivesAnInfiniteRadiusThatTheFilterBounds) {
    // A host that sends a downsample factor of 1/0: the quotient is +infinity as IEEE division
    // gives it (formed without dividing by zero), handed on as a double; the host's filter treats
    // it as its largest radius.
    addBlockIds(12, 9);
    setControls({.channel = 2, .id = 1, .feather = 2.0});
    // The frame is put together by hand because the output's size normally follows from the
    // downsample factor, and 1/0 yields no size.
    Image layer = OpaqueLayer(12, 9, 32);
    Image output(12, 9, 32);
    host().in.layerWidth = 12;
    host().in.layerHeight = 9;
    host().in.downsampleX = {1, 0};
    host().render.input = layer.world();
    host().render.output = output.world();
    ASSERT_EQ(host().smartRender(), 0);
    ASSERT_EQ(host().render.featherCalls.size(), 1u);
    EXPECT_EQ(host().render.featherCalls[0].radius, std::numeric_limits<double>::infinity());
    host().in.downsampleX = {0, 0};
    ASSERT_EQ(host().smartRender(), 0);
    // Both frames' records stay in the list, so the second is at index 1. NaN compares unequal
    // even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(host().render.featherCalls[1].radius));
    expectBalanced();
}

// done is layerHeight times the passes before the filter, and end adds one step for each output
// row and column: with coverage at 1/2, 2 x 100 = 200 and 200 + 50 + 100 = 350. total counts the
// feather as one more pass of layerHeight, 3 x 100 = 300, so end may lie above it.
struct RangeCase {
    bool coverage;
    HostRational factor;
    int32_t done, end, total;
};

TEST_F(FeatherTest, ProgressRangeFollowsTheEarlierPasses) {
    // Layer 200 x 100. Full resolution: the output is 200 x 100; at 1/2 it is 100 x 50 while
    // layerHeight stays 100.
    const RangeCase cases[] = {
        {true, {1, 1}, 200, 500, 300},
        {false, {1, 1}, 100, 400, 200},
        {false, {1, 2}, 100, 250, 200},
        {true, {1, 2}, 200, 350, 300},
    };
    addBlockIds(200, 100);
    const Image layer = OpaqueLayer(200, 100, 8);
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "coverage " << c.coverage << " at 1/" << c.factor.den);
        host().render.reset();
        host().progressCalls.clear();
        setControls({.channel = 2, .id = 1, .feather = 3.0, .coverage = c.coverage});
        refhost::FrameSettings settings;
        settings.depth = 8;
        settings.downsampleX = settings.downsampleY = c.factor;
        Image output;
        ASSERT_EQ(host().renderFrame(layer, settings, output), 0);
        ASSERT_EQ(host().render.featherCalls.size(), 1u);
        EXPECT_EQ(host().render.featherCalls[0].progress.progressDone, c.done);
        EXPECT_EQ(host().render.featherCalls[0].progress.progressEnd, c.end);
        // The effect's own calls (the matte's rows; the layer has no coverage channel) carry
        // T = layerHeight x passes; the filter's go on from progressDone.
        const int32_t own = output.height();
        // With coverage at 1/2 this is 50 matte rows plus 150 filter steps. The coverage pass is
        // counted in done but makes no calls, as there is no coverage channel.
        ASSERT_EQ(host().progressCalls.size(), size_t(own + c.end - c.done));
        EXPECT_EQ(host().progressCalls[size_t(own - 1)].second, c.total);
        // The effect numbers its rows from 0, but the filter reports finished steps: its first
        // call carries done + 1 and its last one end, with end as the total.
        for (int32_t i = 0; i < c.end - c.done; ++i) {
            EXPECT_EQ(host().progressCalls[size_t(own + i)], std::make_pair(c.done + i + 1, c.end));
        }
    }
}

// getCallbackAddr, with its arguments recorded.
struct LookUp {
    // These starting values differ from what the test expects (0, 1 and 0xFFFFFFFE), so a look-up
    // that never happened cannot pass.
    int32_t quality = -1, modeFlags = -1;
    uint32_t id = 0;
};
LookUp gLookUp;
// Holds the host's own function, so that RecordLookUp still delivers the real filter. The test
// fills it before installing the wrapper; otherwise the wrapper would call through a null pointer.
HostErr (*gGetCallbackAddr)(HostEffectRef, int32_t, int32_t, uint32_t, HostAnyCallback*);
HostErr RecordLookUp(HostEffectRef ref, int32_t quality, int32_t modeFlags, uint32_t id,
                     HostAnyCallback* callback) {
    gLookUp = {quality, modeFlags, id};
    return gGetCallbackAddr(ref, quality, modeFlags, id, callback);
}
// Reports success but leaves *callback as the caller set it, so the caller can notice the missing
// filter only by looking at the callback itself.
HostErr DeliverNothing(HostEffectRef, int32_t, int32_t, uint32_t, HostAnyCallback*) {
    return ErrNone;
}

TEST_F(FeatherTest, FilterIsLookedUpByItsId) {
    gGetCallbackAddr = host().utils.getCallbackAddr;
    host().utils.getCallbackAddr = RecordLookUp;
    host().in.quality = 0;
    addBlockIds(6, 6);
    setControls({.channel = 2, .id = 1, .feather = 1.0});
    Image output;
    ASSERT_EQ(render(OpaqueLayer(6, 6, 8), output), 0);
    EXPECT_EQ(gLookUp.quality, 0);
    EXPECT_EQ(gLookUp.modeFlags, 1);
    EXPECT_EQ(gLookUp.id, 0xFFFFFFFEu);
}

TEST_F(FeatherTest, FailuresAreTheResultAndLeaveEverythingGivenBack) {
    addBlockIds(6, 6);
    setControls({.channel = 2, .id = 1, .feather = 1.0});
    const Image layer = OpaqueLayer(6, 6, 8);
    struct Failure {
        const char* callback;
        int nth;
        HostErr expected;
        // A fault at featherCallback strikes before the call is recorded, so the count is 0. A
        // progress fault strikes inside the filter and a check-in fault after it, so both leave
        // one record.
        size_t filterCalls;
    };
    // The 9th progress call is the filter's third (six matte rows before it).
    const Failure cases[] = {{"getCallbackAddr", 1, 81, 0},
                             {"featherCallback", 1, 82, 0},
                             {"progress", 9, 83, 1},
                             {"CheckinChannel", 1, 84, 1}};
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.callback);
        // The call counts start again before the fault is armed, so nth counts calls within this
        // frame alone.
        host().faults.reset();
        host().render.reset();
        host().progressCalls.clear();
        host().faults.failAt(c.callback, c.nth, c.expected);
        Image output;
        EXPECT_EQ(render(layer, output), c.expected);
        EXPECT_EQ(host().render.featherCalls.size(), c.filterCalls);
        EXPECT_EQ(host().faults.calls("CheckinChannel"), 1) << "the ID chunk is checked in";
        expectBalanced();
    }
    // Six matte rows, then the filter's six rows and six columns: the check-in that fails in the
    // last case comes after all of them.
    EXPECT_EQ(host().progressCalls.size(), 6u + 6u + 6u) << "the last frame ran to its end";

    // A host that answers 0 without delivering a filter.
    host().utils.getCallbackAddr = DeliverNothing;
    Image output;
    // The fault of the last round was meant for the first check-in, which has already passed, so
    // this code comes from the missing filter.
    EXPECT_EQ(render(layer, output), ErrCallbackFailed);
    expectBalanced();
}

// The filter computed directly, from its definition: three extended boxes per direction, each
// pass continuing its line with its edge value; direct sums in double.
std::vector<double> DirectBoxes(std::vector<double> alpha, int32_t width, int32_t height,
                                const refhost::ExtendedBox& box) {
    // One box pass along rows or columns. It writes to a new vector, so each sum reads values that
    // this pass has not changed.
    const auto pass = [&](const std::vector<double>& in, bool horizontal) {
        std::vector<double> out(in.size());
        const int64_t n = horizontal ? width : height;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const auto at = [&](int64_t k) {
                    // An index beyond either end reads the nearest end sample: in a line of 30, -2
                    // reads sample 0 and 31 reads sample 29.
                    k = std::clamp<int64_t>(k, 0, n - 1);
                    return in[size_t(horizontal ? y * int64_t(width) + k : k * width + x)];
                };
                const int64_t i = horizontal ? x : y;
                double inner = 0.0;
                for (int64_t k = i - box.r; k <= i + box.r; ++k) {
                    inner += at(k);
                }
                // The box has 2r + 1 samples of weight inner and one more at each end of weight
                // outer. The fractional ends let its width follow the radius without jumps between
                // whole sample counts.
                out[size_t(y) * size_t(width) + size_t(x)] =
                    box.inner * inner + box.outer * (at(i - box.r - 1) + at(i + box.r + 1));
            }
        }
        return out;
    };
    // Doing the columns first would change no more than rounding, since each pass is a linear
    // filter along one axis.
    for (bool horizontal : {true, false}) {
        for (int i = 0; i < 3; ++i) {
            alpha = pass(alpha, horizontal);
        }
    }
    return alpha;
}

// The Gaussian the filter approximates: sigma = radius / 3, the sampled kernel normalised over
// +-4 sigma, edges replicated; separable, in double.
std::vector<double> DirectGaussian(const std::vector<double>& alpha, int32_t width, int32_t height,
                                   double radius) {
    const double sigma = radius / 3.0;
    // The kernel runs from -k to k: radius 9 gives sigma 3, k = 12 + 1 = 13 and 27 weights. The
    // radius has to be above 0, as sigma is a divisor below.
    const int64_t k = int64_t(std::ceil(4.0 * sigma)) + 1;
    std::vector<double> weights(size_t(2 * k + 1));
    double sum = 0.0;
    for (int64_t i = -k; i <= k; ++i) {
        weights[size_t(i + k)] = std::exp(-double(i * i) / (2.0 * sigma * sigma));
        sum += weights[size_t(i + k)];
    }
    const auto pass = [&](const std::vector<double>& in, bool horizontal) {
        std::vector<double> out(in.size());
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                double v = 0.0;
                for (int64_t i = -k; i <= k; ++i) {
                    const int64_t sx = horizontal ? std::clamp<int64_t>(x + i, 0, width - 1) : x;
                    const int64_t sy = horizontal ? y : std::clamp<int64_t>(y + i, 0, height - 1);
                    // Dividing by the sum makes the weights add up to 1, so an area of constant
                    // alpha keeps its value.
                    v += weights[size_t(i + k)] / sum * in[size_t(sy * width + sx)];
                }
                out[size_t(y) * size_t(width) + size_t(x)] = v;
            }
        }
        return out;
    };
    return pass(pass(alpha, true), false);
}

// The alpha of every pixel (0..1), row by row.
std::vector<double> MatteAlpha(const Image& matte) {
    std::vector<double> alpha;
    for (int32_t y = 0; y < matte.height(); ++y) {
        for (int32_t x = 0; x < matte.width(); ++x) {
            // Appending row by row puts pixel (x, y) at y * width + x, the index that the box and
            // Gaussian computations and the checks use.
            alpha.push_back(matte.component(x, y, 0));
        }
    }
    return alpha;
}

struct FilterCase {
    int32_t depth;
    double radius;
};

TEST_F(FeatherTest, SoftenedAlphaIsThreeExtendedBoxesPerDirection) {
    // At radius 32000 the boxes reach far beyond the 30 x 20 buffer, so nearly all of each sum
    // consists of replicated edge values.
    const FilterCase cases[] = {{8, 2.0},  {16, 2.0},  {32, 0.5},    {32, 9.0},
                                {8, 30.0}, {16, 30.0}, {32, 32000.0}};
    const int32_t width = 30, height = 20;
    addBlockIds(width, height);
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " radius " << c.radius);
        // Three boxes have exactly the Gaussian's variance, sigma = radius / 3.
        const refhost::ExtendedBox box = refhost::BoxForSigma(c.radius / 3.0);
        const double taps = 2.0 * double(box.r) + 1.0;
        const double r1 = double(box.r + 1);
        // The variance of one box: the squared offsets from -r to r add up to r(r + 1)(2r + 1) /
        // 3, each weighted by inner, and the two ends lie at distance r + 1 with weight outer. For
        // radius 2, sigma squared is 4/9, so each of the three boxes needs 4/27, about 0.148; with
        // r = 0 that makes outer about 0.074 and inner about 0.852.
        const double variance =
            box.inner * double(box.r) * double(box.r + 1) * taps / 3.0 + 2.0 * box.outer * r1 * r1;
        // The tolerance grows with the square of the radius, as the compared values do: about
        // 0.028 at radius 0.5, but about 1.1e8 at 32000.
        EXPECT_NEAR(3.0 * variance, c.radius * c.radius / 9.0, 1e-9 * c.radius * c.radius);
        // The weights of one box add up to 1, so a pass keeps constant alpha unchanged.
        EXPECT_NEAR(box.inner * taps + 2.0 * box.outer, 1.0, 1e-12);

        const Image layer = OpaqueLayer(width, height, c.depth);
        const Controls controls{.channel = 2, .id = 1, .feather = c.radius};
        setControls(controls);
        Image output;
        ASSERT_EQ(render(layer, output), 0);
        const Image matte = render_test::ExpectedMatte(layer, channel(0), controls, 0, 0);
        const std::vector<double> expected = DirectBoxes(MatteAlpha(matte), width, height, box);
        // One step of the component: the result is rounded at 8 and 16 bits.
        const double step = c.depth == 8 ? 1.0 / 255 : c.depth == 16 ? 1.0 / 32768 : 1e-6;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                ASSERT_NEAR(output.component(x, y, 0), expected[size_t(y * width + x)], step)
                    << x << "," << y;
            }
        }
        EXPECT_TRUE(render_test::SameColour(output, layer));
    }
}

TEST_F(FeatherTest, AwayFromTheEdgesTheSofteningIsGaussian) {
    // The pixels whose filter reach stays inside the buffer; the boxes' shape departs from the
    // Gaussian's most at the smallest radii.
    const struct { double radius, tolerance; } cases[] = {{2.0, 0.04}, {9.0, 0.015}, {30.0, 0.015}};
    const int32_t width = 100, height = 80;
    addBlockIds(width, height);
    const Image layer = OpaqueLayer(width, height, 32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        const Controls controls{.channel = 2, .id = 1, .feather = c.radius};
        setControls(controls);
        Image output;
        ASSERT_EQ(render(layer, output), 0);
        const Image matte = render_test::ExpectedMatte(layer, channel(0), controls, 0, 0);
        const std::vector<double> expected =
            DirectGaussian(MatteAlpha(matte), width, height, c.radius);
        // Three boxes reach 3(r + 1) samples, close to the radius, and the 3 adds a margin. At
        // radius 30 the reach is 33, which leaves x 33..66 and y 33..46 to compare.
        const int32_t reach = int32_t(c.radius) + 3;
        double worst = 0.0;
        for (int32_t y = reach; y < height - reach; ++y) {
            for (int32_t x = reach; x < width - reach; ++x) {
                worst = std::max(
                    worst, std::abs(output.component(x, y, 0) - expected[size_t(y * width + x)]));
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(FeatherTest, WholeFrameWithCoverageAndFeatherAtEveryDepth) {
    const int32_t width = 24, height = 18;
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, width, height, 2, 31));
    addChannel(render_test::RandomCoverage(width, height, 32));
    const Controls controls{.channel = 2, .id = 1, .feather = 4.5, .coverage = true};
    setControls(controls);
    // At full resolution both factors are 1, and 4.5 is exact in single precision, so the filter
    // receives this very radius.
    const refhost::ExtendedBox box = refhost::BoxForSigma(4.5 / 3.0);
    for (int32_t depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const Image layer = render_test::RandomLayer(width, height, depth, 33);
        Image output;
        ASSERT_EQ(render(layer, output), 0) << host().message();
        // The expectation follows the frame's order of matte, coverage, feather; weighting after
        // the softening would give other values. It is held in an image of the frame's depth, so
        // the weighted alpha is rounded to that depth before the boxes are applied.
        Image expected = render_test::ExpectedMatte(layer, channel(0), controls, 0, 0);
        render_test::ApplyExpectedCoverage(expected, channel(0), channel(1), controls, 0, 0);
        const std::vector<double> alpha = DirectBoxes(MatteAlpha(expected), width, height, box);
        const double step = depth == 8 ? 1.0 / 255 : depth == 16 ? 1.0 / 32768 : 1e-6;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                ASSERT_NEAR(output.component(x, y, 0), alpha[size_t(y * width + x)], step)
                    << x << "," << y;
            }
        }
        EXPECT_TRUE(render_test::SameColour(output, layer));
        // Two passes of 18 rows, then the filter's 18 rows and 24 columns: the last call is (78,
        // 78).
        EXPECT_EQ(host().progressCalls.back(),
                  std::make_pair(2 * height + height + width, 2 * height + height + width));
        host().progressCalls.clear();
        expectBalanced();
    }
}

// The filter on its own: the radii that are not plain numbers.
TEST(FeatherFilter, RadiiWithoutSofteningOrBeyondTheLimit) {
    Image block(9, 7, 32);
    for (int32_t y = 2; y < 5; ++y) {
        for (int32_t x = 3; x < 6; ++x) {
            block.setComponent(x, y, 0, 1.0f);
        }
    }
    const auto feathered = [&](double radius) {
        Image image(9, 7, 32);
        // Every radius starts from the same block. One copy of all seven rows works because both
        // images have the same size and depth, and so the same row length.
        std::memcpy(image.row(0), block.row(0), size_t(block.world()->rowBytes) * 7);
        int calls = 0;
        EXPECT_EQ(refhost::FeatherAlpha(*image.world(), radius, 10, 26,
                                        [&](int32_t current, int32_t total) {
                                            ++calls;
                                            EXPECT_EQ(current, 10 + calls);
                                            EXPECT_EQ(total, 26);
                                            return ErrNone;
                                        }),
                  0);
        // Seven rows and nine columns make 16 steps, from 11 to 26. They are reported in full even
        // for a radius that softens nothing, so the progress does not depend on the radius.
        EXPECT_EQ(calls, 16);
        return image;
    };
    // Zero, negative and NaN radii have to leave the pixels exactly as they were, not merely
    // close.
    for (double radius : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(render_test::SameImage(feathered(radius), block)) << radius;
    }
    EXPECT_TRUE(render_test::SameImage(feathered(std::numeric_limits<double>::infinity()),
                                       feathered(refhost::MaxFeatherRadius)));
    EXPECT_TRUE(render_test::SameImage(feathered(1e300), feathered(refhost::MaxFeatherRadius)));
    // A huge blur with replicated edges tends to the mean of the two edge values of each line:
    // here alpha 0 everywhere.
    const Image wide = feathered(refhost::MaxFeatherRadius);
    EXPECT_NEAR(wide.component(4, 3, 0), 0.0f, 1e-3f);
}

TEST(FeatherFilter, ProgressStopsTheFilterWithItsCode) {
    Image image(5, 4, 8);
    int calls = 0;
    // Four rows and five columns make nine steps, so the sixth call is the second column. The
    // count of 6 shows that no call follows the one that returned 17.
    EXPECT_EQ(refhost::FeatherAlpha(*image.world(), 3.0, 0, 9,
                                    [&](int32_t, int32_t) { return ++calls == 6 ? 17 : 0; }),
              17);
    EXPECT_EQ(calls, 6);
}

// A buffer large enough for the filter to split its strips over several threads gives the same
// softening, and reports every row, then every column, once and in order on the calling thread.
TEST(FeatherFilter, LargeBuffersSplitOverThreadsMatchTheDirectComputation) {
    const int32_t width = 300, height = 260;
    Image image(width, height, 32);
    std::vector<double> alpha;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The values are multiples of 1/16 from 0 to 1, which a float holds exactly, so the
            // image and the double copy start out equal.
            const float a = float((x * 7 + y * 13) % 17) / 16.0f;
            image.setComponent(x, y, 0, a);
            alpha.push_back(a);
        }
    }
    const double radius = 6.0;
    const std::vector<double> expected =
        DirectBoxes(alpha, width, height, refhost::BoxForSigma(radius / 3.0));
    std::vector<int32_t> steps;
    const std::thread::id caller = std::this_thread::get_id();
    bool otherThread = false;
    ASSERT_EQ(refhost::FeatherAlpha(*image.world(), radius, 10, 10 + width + height,
                                    [&](int32_t current, int32_t total) {
                                        otherThread |= std::this_thread::get_id() != caller;
                                        EXPECT_EQ(total, 10 + width + height);
                                        // Appending needs no lock as long as the calls come on the
                                        // calling thread, which otherThread checks. The order of
                                        // the entries is then the order of the reports.
                                        steps.push_back(current);
                                        return ErrNone;
                                    }),
              0);
    EXPECT_FALSE(otherThread);
    ASSERT_EQ(steps.size(), size_t(width + height));
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(steps[i], 11 + int32_t(i));
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            ASSERT_NEAR(image.component(x, y, 0), expected[size_t(y * width + x)], 1e-5)
                << x << "," << y;
        }
    }

    // A progress stop in the vertical pass ends the filter with that code.
    int calls = 0;
    // Call 330 is the 70th column after 260 rows. The image has already been softened above, which
    // does not matter here: only the code and the number of calls are checked.
    EXPECT_EQ(
        refhost::FeatherAlpha(*image.world(), radius, 0, width + height,
                              [&](int32_t, int32_t) { return ++calls == height + 70 ? 9 : 0; }),
        9);
    EXPECT_EQ(calls, height + 70);
}

} // namespace
