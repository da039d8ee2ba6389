// A host that breaks its contract by handing over a null record (an output world, an event or its
// window context, a parameter array, a translated text) must not crash the plug-in: where a record
// is missing the command fails with ErrCallbackFailed and a fixed English text; a missing text is
// shown as empty.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "support/effect_controls.h"
#include "support/render_fixture.h"

namespace {

using render_test::Controls;

const std::string MissingRecordText = "Zarnith is not initialized.";

// Positions of the controls in the parameter array.
using effect_controls::AuxChannel;
using effect_controls::IdSelection;
using effect_controls::Invert;
using effect_controls::UseCoverage;

HostErr DeliverNoOutput(HostEffectRef, EffectWorld** world) {
    *world = nullptr;
    return ErrNone;
}

class BrokenHostRecords : public render_test::RenderTest {
protected:
    void SetUp() override {
        render_test::RenderTest::SetUp();
        refhost::Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 4, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                refhost::SetSample(ids, x, y, 7);
            }
        }
        addChannel(ids);
    }
    void expectMissingRecordReported(HostErr result) {
        EXPECT_EQ(result, ErrCallbackFailed);
        EXPECT_TRUE(host().errorShown());
        EXPECT_EQ(host().message(), MissingRecordText);
    }
};

TEST_F(BrokenHostRecords, OutputCheckoutWithoutAWorldFailsTheFrame) {
    setControls(Controls{.channel = 2, .id = 7, .coverage = true});
    const refhost::Image layer = render_test::RandomLayer(4, 4, 8, 1);
    host().render.input = const_cast<EffectWorld*>(layer.world());
    host().render.renderCallbacks.checkoutOutput = DeliverNoOutput;
    expectMissingRecordReported(host().smartRender());
    EXPECT_EQ(host().faults.calls("checkoutParam"), 0) << "no control is checked out";
    EXPECT_EQ(host().faults.calls("checkinParam"), 5) << "every record is still given back";
    EXPECT_EQ(host().faults.calls("fill"), 0);
    EXPECT_TRUE(host().progressCalls.empty());
    EXPECT_EQ(host().faults.calls("AcquireSuite"), 0);
}

// Each case breaks one record of an otherwise valid click in the compositing window.
struct BrokenEvent {
    const char* name;
    std::function<HostErr(refhost::Host&, HostEvent&)> send;
};

WindowContext* gNoContext = nullptr;

const BrokenEvent kBrokenEvents[] = {
    {"no_event", [](refhost::Host& h, HostEvent&) { return h.send(CmdEvent, nullptr); }},
    {"no_context",
     [](refhost::Host& h, HostEvent& e) {
         e.context = nullptr;
         return h.sendEvent(e);
     }},
    {"context_handle_to_nothing",
     [](refhost::Host& h, HostEvent& e) {
         e.context = &gNoContext;
         return h.sendEvent(e);
     }},
    {"no_parameter_array",
     [](refhost::Host& h, HostEvent& e) { return h.sendWith(CmdEvent, nullptr, nullptr, &e); }},
};

TEST_F(BrokenHostRecords, EventsWithAMissingRecordFailWithoutPicking) {
    for (const BrokenEvent& c : kBrokenEvents) {
        SCOPED_TRACE(c.name);
        host().clearMessage();
        host().params.setInt(IdSelection, 3);
        HostEvent event = host().events.makeClick(1, 1, WindowKindComposition);
        const int acquired = host().faults.calls("AcquireSuite");
        expectMissingRecordReported(c.send(host(), event));
        EXPECT_EQ(host().faults.calls("AcquireSuite"), acquired) << "no suite was asked for";
        EXPECT_EQ(host().params.value(IdSelection).u.slider.value, 3);
        EXPECT_EQ(host().events.infoDraws, 0);
    }
    expectBalanced();
}

// An event other than a click needs no window context: it is ignored as ever.
TEST_F(BrokenHostRecords, EventsThatAreNoClickNeedNoContext) {
    HostEvent event = host().events.makeClick(1, 1, WindowKindComposition);
    event.eventType = EventDraw;
    event.context = nullptr;
    EXPECT_EQ(host().sendEvent(event), 0);
    EXPECT_FALSE(host().errorShown());
}

// getString answering null for some indices, as a host missing a translation might.
using GetStringFn = const char* (*)(void*, int32_t, int32_t, int32_t);
GetStringFn gRealGetString = nullptr;
std::set<int32_t> gMissingTexts;

const char* GetStringWithGaps(void* table, int32_t index, int32_t r1, int32_t r2) {
    return gMissingTexts.count(index) != 0 ? nullptr : gRealGetString(table, index, r1, r2);
}

class MissingTranslations : public BrokenHostRecords {
protected:
    void missing(std::set<int32_t> indices) {
        gMissingTexts = std::move(indices);
        gRealGetString = host().in.getString;
        host().in.getString = GetStringWithGaps;
    }
};

TEST_F(MissingTranslations, ControlsAreDeclaredWithEmptyTexts) {
    // A second host, set up globally only, declares the controls with every text missing.
    host_ = std::make_unique<refhost::Host>(zarnith_test::Plugin());
    ASSERT_EQ(host().globalSetup(), 0);
    missing({1, 2, 3, 4, 5, 6, 14}); // every text of the controls
    ASSERT_EQ(host().paramsSetup(), 0);
    for (int32_t index = AuxChannel; index <= UseCoverage; ++index) {
        SCOPED_TRACE(index);
        ASSERT_NE(host().params.find(index), nullptr);
        EXPECT_EQ(host().params.find(index)->name, "");
    }
    // The texts handed over by pointer are empty texts, not null.
    const ParamRecord& aux = host().params.find(AuxChannel)->record;
    ASSERT_NE(aux.u.popup.choices, nullptr);
    EXPECT_STREQ(aux.u.popup.choices, "");
    for (const int32_t checkbox : {Invert, UseCoverage}) {
        const ParamRecord& record = host().params.find(checkbox)->record;
        ASSERT_NE(record.u.checkbox.label, nullptr) << checkbox;
        EXPECT_STREQ(record.u.checkbox.label, "") << checkbox;
    }
}

TEST_F(MissingTranslations, AClickShowsEmptyLinesAndStillPicks) {
    missing({10, 15, 16}); // the coordinates, "Object ID = %d", "Object ID not available"
    ASSERT_EQ(host().click(1, 1), 0);
    EXPECT_EQ(host().events.infoDraws, 1);
    EXPECT_EQ(host().events.infoLine1, "");
    EXPECT_EQ(host().events.infoLine2, "");
    EXPECT_EQ(host().params.value(IdSelection).u.slider.value, 7);
    // Outside the layer: the missing not-available text.
    ASSERT_EQ(host().click(30, 30), 0);
    EXPECT_EQ(host().events.infoDraws, 2);
    EXPECT_EQ(host().events.infoLine2, "");
}

TEST_F(MissingTranslations, MessagesAndTheAboutTextAreEmpty) {
    missing({0, 7}); // the about text, "Cannot acquire multi-channel suite."
    host().in.suiteBroker = nullptr;
    ASSERT_EQ(host().click(1, 1), 0);
    EXPECT_TRUE(host().errorShown()) << "the failure is still flagged";
    EXPECT_EQ(host().message(), "");

    host().clearMessage();
    std::memset(host().out.returnMsg, 'x', 8);
    EXPECT_EQ(host().send(CmdAbout), 0);
    EXPECT_EQ(host().message(), "");
}

} // namespace
