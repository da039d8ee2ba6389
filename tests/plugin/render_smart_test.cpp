// The smart render command: the check-outs of the input, the output and the five controls, the
// render core, and the check-ins, with the first failing code as the result.
#include <vector>

#include "support/render_fixture.h"

namespace {

using refhost::Image;

class SmartRenderTest : public render_test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        layer = render_test::RandomLayer(6, 4, 8, 1);
        output = Image(6, 4, 8);
        host().render.input = layer.world();
        host().render.output = output.world();
    }
    Image layer, output;
};

// The parameter indices of the check-outs and check-ins, in call order.
std::vector<int32_t> gCheckouts;
std::vector<int32_t> gCheckins;
HostErr (*gCheckoutParam)(HostEffectRef, int32_t, int32_t, int32_t, uint32_t, ParamRecord*);
HostErr (*gCheckinParam)(HostEffectRef, ParamRecord*);

HostErr RecordCheckout(HostEffectRef ref, int32_t index, int32_t time, int32_t step, uint32_t scale,
                       ParamRecord* param) {
    gCheckouts.push_back(index);
    return gCheckoutParam(ref, index, time, step, scale, param);
}

// A check-in of a record whose check-out did not run sees all zero bytes: index -1.
HostErr RecordCheckin(HostEffectRef ref, ParamRecord* param) {
    const ParamRecord zero{};
    const bool empty = zarnith_test::Bytes(*param) == zarnith_test::Bytes(zero);
    gCheckins.push_back(empty ? -1 : param->type);
    return gCheckinParam(ref, param);
}

TEST_F(SmartRenderTest, ControlsAreCheckedOutAndInInOrder) {
    gCheckouts.clear();
    gCheckins.clear();
    gCheckoutParam = host().in.checkoutParam;
    gCheckinParam = host().in.checkinParam;
    host().in.checkoutParam = RecordCheckout;
    host().in.checkinParam = RecordCheckin;
    ASSERT_EQ(host().smartRender(), 0) << host().message();
    EXPECT_EQ(gCheckouts, (std::vector<int32_t>{1, 3, 4, 2, 5}));
    // Check-ins in the same order: popup, float slider, checkbox, slider, checkbox.
    EXPECT_EQ(gCheckins,
              (std::vector<int32_t>{ParamTypePopup, ParamTypeFloatSlider, ParamTypeCheckbox,
                                    ParamTypeSlider, ParamTypeCheckbox}));
    EXPECT_EQ(host().render.pixelCheckouts, 1);
    EXPECT_EQ(host().render.outputCheckouts, 1);
    EXPECT_EQ(host().faults.calls("checkinLayerPixels"), 0) << "the input is not given back";
    expectBalanced();
}

struct CheckoutFailure {
    const char* callback;
    int nth;
    int paramCheckouts; // check-outs made, the failing one included
};

TEST_F(SmartRenderTest, FailedCheckoutSkipsTheRestButChecksInAllFive) {
    const CheckoutFailure cases[] = {
        {"checkoutLayerPixels", 1, 0}, {"checkoutOutput", 1, 0}, {"checkoutParam", 1, 1},
        {"checkoutParam", 2, 2},       {"checkoutParam", 5, 5},
    };
    for (const CheckoutFailure& c : cases) {
        SCOPED_TRACE(testing::Message() << c.callback << " #" << c.nth);
        host().faults.reset();
        host().faults.failAt(c.callback, c.nth, 41);
        // Check-ins failing too do not replace the first code.
        host().faults.failAt("checkinParam", 1, 43, /*sticky=*/true);
        EXPECT_EQ(host().smartRender(), 41);
        EXPECT_EQ(host().faults.calls("checkoutParam"), c.paramCheckouts);
        EXPECT_EQ(host().faults.calls("checkinParam"), 5);
        EXPECT_EQ(host().faults.calls("fill"), 0) << "the render core does not run";
        EXPECT_EQ(host().faults.calls("checkoutOutput"),
                  std::string(c.callback) == "checkoutLayerPixels" ? 0 : 1);
    }
}

// The third check-in (INVERT) fails with 61, the fifth (USE_COVERAGE) with 62.
int gCheckinCount = 0;
HostErr CheckinFailingThirdAndFifth(HostEffectRef ref, ParamRecord* param) {
    const HostErr e = gCheckinParam(ref, param);
    ++gCheckinCount;
    return gCheckinCount == 3 ? 61 : gCheckinCount == 5 ? 62 : e;
}

TEST_F(SmartRenderTest, FirstFailingCheckinIsTheResult) {
    gCheckinCount = 0;
    gCheckinParam = host().in.checkinParam;
    host().in.checkinParam = CheckinFailingThirdAndFifth;
    EXPECT_EQ(host().smartRender(), 61);
    EXPECT_EQ(gCheckinCount, 5);
    expectBalanced();
}

TEST_F(SmartRenderTest, RenderCoreFailureWinsOverCheckinFailure) {
    host().faults.failAt("copy", 1, 71);
    host().faults.failAt("checkinParam", 1, 72);
    EXPECT_EQ(host().smartRender(), 71);
    EXPECT_EQ(host().faults.calls("checkinParam"), 5);
}

TEST_F(SmartRenderTest, NullInputFillsTheOutputWithNoColour) {
    host().render.input = nullptr;
    host().channels.add(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 6, 4, 3, 2));
    output = render_test::RandomLayer(6, 4, 8, 9);
    host().render.output = output.world();
    EXPECT_EQ(host().smartRender(), 0);
    EXPECT_TRUE(render_test::SameImage(output, Image(6, 4, 8)));
    EXPECT_EQ(host().suites.acquisitions(ChannelSuiteName), 0);
    EXPECT_EQ(host().suites.acquisitions(WorldSuiteName), 0) << "no depth probe";
    EXPECT_TRUE(host().progressCalls.empty());
    expectBalanced();

    host().faults.failAt("fill", 1, 5);
    EXPECT_EQ(host().smartRender(), 5) << "fill's code is the result";
}

} // namespace
