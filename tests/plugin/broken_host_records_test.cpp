// A host that breaks its contract by handing over a null record (a render command's record, its
// callback table, request or output record, an output world, an event, its window context or
// conversion callbacks, a parameter array, the HostOutput, a callback of its own records, a
// translated text) must not crash the plug-in: where a record is missing the command fails with
// ErrCallbackFailed and a fixed English text naming it (no text where there is no HostOutput to
// carry it), except where the command's outcome is fixed (an event returns 0, global setdown
// releases and returns 0); a missing text is shown as empty.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "support/effect_controls.h"
#include "support/render_fixture.h"

namespace {

using render_test::Controls;

std::string Missing(const std::string& what) {
    return "Zarnith: the host supplied no " + what + ".";
}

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
    void expectMissingRecordReported(HostErr result, const std::string& what) {
        EXPECT_EQ(result, ErrCallbackFailed);
        EXPECT_TRUE(host().errorShown());
        EXPECT_EQ(host().message(), Missing(what));
    }
};

TEST_F(BrokenHostRecords, OutputCheckoutWithoutAWorldFailsTheFrame) {
    setControls(Controls{.channel = 2, .id = 7, .coverage = true});
    const refhost::Image layer = render_test::RandomLayer(4, 4, 8, 1);
    host().render.input = const_cast<EffectWorld*>(layer.world());
    host().render.renderCallbacks.checkoutOutput = DeliverNoOutput;
    expectMissingRecordReported(host().smartRender(), "output buffer");
    EXPECT_EQ(host().faults.calls("checkoutParam"), 0) << "no control is checked out";
    EXPECT_EQ(host().faults.calls("checkinParam"), 5) << "every record is still given back";
    EXPECT_EQ(host().faults.calls("fill"), 0);
    EXPECT_TRUE(host().progressCalls.empty());
    EXPECT_EQ(host().faults.calls("AcquireSuite"), 0);
}

// Each case leaves one record of the render command out: nothing is checked out, the five
// zero-filled control records are still given back, and the message names what is missing.
struct BrokenRender {
    const char* name;
    std::function<HostErr(refhost::Host&)> send;
    const char* missing;
};

// Renders with a copy of the host's render callbacks whose entry `entry` is null.
template <typename Fn> HostErr RenderWithout(refhost::Host& h, Fn RenderCallbacks::*entry) {
    RenderCallbacks callbacks = h.render.renderCallbacks;
    callbacks.*entry = nullptr;
    RenderExtra extra{nullptr, &callbacks};
    return h.send(CmdSmartRender, &extra);
}

const BrokenRender kBrokenRenders[] = {
    {"no_render_extra", [](refhost::Host& h) { return h.send(CmdSmartRender, nullptr); },
     "RenderExtra record"},
    {"no_callback_table",
     [](refhost::Host& h) {
         RenderExtra extra{nullptr, nullptr};
         return h.send(CmdSmartRender, &extra);
     },
     "render callbacks"},
    {"no_checkoutLayerPixels",
     [](refhost::Host& h) { return RenderWithout(h, &RenderCallbacks::checkoutLayerPixels); },
     "checkoutLayerPixels callback"},
    {"no_checkoutOutput",
     [](refhost::Host& h) { return RenderWithout(h, &RenderCallbacks::checkoutOutput); },
     "checkoutOutput callback"},
};

TEST_F(BrokenHostRecords, RendersWithAMissingRecordFailAndGiveEveryControlBack) {
    for (const BrokenRender& c : kBrokenRenders) {
        SCOPED_TRACE(c.name);
        ResetHost();
        expectMissingRecordReported(c.send(host()), c.missing);
        EXPECT_EQ(host().render.pixelCheckouts + host().render.outputCheckouts, 0);
        EXPECT_EQ(host().faults.calls("checkoutParam"), 0);
        EXPECT_EQ(host().faults.calls("checkinParam"), 5);
        EXPECT_EQ(host().faults.calls("fill"), 0);
        EXPECT_EQ(host().faults.calls("AcquireSuite"), 0);
    }
}

// Each case breaks one record of the pre-render. Pre-render reports nothing (it leaves HostOutput
// alone, so a host may leave that out): a missing record of its own fails it before any check-out,
// and an output record that is there is filled as after a failed check-out.
struct BrokenPreRender {
    const char* name;
    // Breaks the valid record `e` and returns what is sent as the command's record.
    std::function<PreRenderExtra*(PreRenderExtra& e)> breakRecord;
    bool withHostOutput;
    HostErr expected;
};

// Breaks a record by leaving out one of its fields.
template <typename T>
std::function<PreRenderExtra*(PreRenderExtra&)> Without(T PreRenderExtra::*field) {
    return [field](PreRenderExtra& e) {
        e.*field = nullptr;
        return &e;
    };
}

const BrokenPreRender kBrokenPreRenders[] = {
    {"no_pre_render_extra", [](PreRenderExtra&) -> PreRenderExtra* { return nullptr; }, true,
     ErrCallbackFailed},
    {"no_request", Without(&PreRenderExtra::request), true, ErrCallbackFailed},
    {"no_output_record", Without(&PreRenderExtra::preRenderOutput), true, ErrCallbackFailed},
    {"no_callback_table", Without(&PreRenderExtra::callbacks), true, ErrCallbackFailed},
    {"no_checkoutLayer",
     [](PreRenderExtra& e) {
         static const PreRenderCallbacks none{nullptr};
         e.callbacks = &none;
         return &e;
     },
     true, ErrCallbackFailed},
    {"no_host_output", [](PreRenderExtra& e) { return &e; }, false, ErrNone},
};

TEST_F(BrokenHostRecords, PreRendersWithAMissingRecordFailBeforeAnyCheckout) {
    host().in.layerWidth = 40;
    host().in.layerHeight = 30;
    host().in.downsampleX = {1, 1};
    host().in.downsampleY = {1, 1};
    const std::string before = zarnith_test::Bytes(host().out);
    for (const BrokenPreRender& c : kBrokenPreRenders) {
        SCOPED_TRACE(c.name);
        host().render.layerCheckouts.clear();
        RenderRequest request{};
        request.rect = {0, 0, 4, 4};
        PreRenderOutput result{};
        result.outputFlags = 0x40;
        PreRenderExtra valid{&request, &result, &host().render.preRenderCallbacks};
        PreRenderExtra* sent = c.breakRecord(valid);
        const HostErr code = host().sendRecords(CmdSmartPreRender, &host().in,
                                                c.withHostOutput ? &host().out : nullptr, sent);
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(host().render.layerCheckouts.size(), c.expected == ErrNone ? 1u : 0u);
        EXPECT_EQ(zarnith_test::Bytes(host().out), before) << "HostOutput is left alone";
        EXPECT_EQ(request.rect.right, 4) << "the host's request is not modified";
        if (sent != nullptr && sent->preRenderOutput != nullptr) {
            EXPECT_EQ(zarnith_test::Bytes(result.resultRect),
                      zarnith_test::Bytes(HostRect{0, 0, 40, 30}));
            EXPECT_EQ(zarnith_test::Bytes(result.maxResultRect),
                      zarnith_test::Bytes(result.resultRect));
            EXPECT_EQ(result.outputFlags, 0x41);
        } else {
            EXPECT_EQ(result.outputFlags, 0x40) << "the unsent output record is not written";
        }
    }
}

// A click in a window whose conversion the event lacks: the point cannot be found, so nothing is
// picked, converted or shown, the message names the callback, and the event still returns 0 and
// finishes the click. A layer-window click needs no compositionToLayer.
struct MissingConversion {
    const char* name;
    uint32_t windowKind;
    WindowToImageFn HostEvent::*windowToImage; // null: this callback is there
    CompositionToLayerFn HostEvent::*compositionToLayer;
    const char* missing; // null: the click picks as ever
};

const MissingConversion kMissingConversions[] = {
    {"composition_without_windowToImage", WindowKindComposition, &HostEvent::windowToImage, nullptr,
     "windowToImage callback"},
    {"composition_without_compositionToLayer", WindowKindComposition, nullptr,
     &HostEvent::compositionToLayer, "compositionToLayer callback"},
    {"layer_without_windowToImage", WindowKindLayer, &HostEvent::windowToImage, nullptr,
     "windowToImage callback"},
    {"layer_without_compositionToLayer", WindowKindLayer, nullptr, &HostEvent::compositionToLayer,
     nullptr},
};

TEST_F(BrokenHostRecords, ClicksWithoutTheConversionTheirWindowNeedsPickNothing) {
    for (const MissingConversion& c : kMissingConversions) {
        SCOPED_TRACE(c.name);
        ResetHost();
        host().params.setInt(IdSelection, 3);
        HostEvent event = host().events.makeClick(1, 1, c.windowKind);
        if (c.windowToImage != nullptr) {
            event.*c.windowToImage = nullptr;
        }
        if (c.compositionToLayer != nullptr) {
            event.*c.compositionToLayer = nullptr;
        }
        event.handled = 9;
        event.click.clickState[0] = 5;
        EXPECT_EQ(host().sendEvent(event), 0);
        EXPECT_EQ(event.click.clickState[0], 0u) << "the click is finished";
        if (c.missing != nullptr) {
            EXPECT_TRUE(host().errorShown());
            EXPECT_EQ(host().message(), Missing(c.missing));
            EXPECT_TRUE(host().events.conversions.empty());
            EXPECT_EQ(host().faults.calls("AcquireSuite"), 0);
            EXPECT_EQ(host().params.value(IdSelection).u.slider.value, 3);
            EXPECT_EQ(host().events.infoDraws, 0);
            EXPECT_EQ(event.handled, 0);
        } else {
            EXPECT_FALSE(host().errorShown());
            EXPECT_EQ(host().events.conversions.size(), 1u);
            EXPECT_EQ(host().params.value(IdSelection).u.slider.value, 7);
            EXPECT_EQ(host().events.infoDraws, 1);
            EXPECT_EQ(event.handled, 1);
        }
        expectBalanced();
    }
}

// Every command that writes HostOutput, sent without one: no crash, ErrCallbackFailed where the
// command cannot do its work or reports a failure (no message, nothing to carry it), the fixed
// outcome where the contract fixes it, and nothing written into the host's own record.
struct WithoutHostOutput {
    const char* name;
    bool started;                                // the effect set up (global and parameters)
    std::function<void(refhost::Host&)> prepare; // before the command
    uint32_t command;
    HostErr expected;
    std::function<void(refhost::Host&)> check; // after the command
};

HostEvent gClick;

const WithoutHostOutput kWithoutHostOutput[] = {
    {"about", true, [](refhost::Host&) {}, CmdAbout, ErrCallbackFailed, [](refhost::Host&) {}},
    {"global_setup", false, [](refhost::Host&) {}, CmdGlobalSetup, ErrCallbackFailed,
     [](refhost::Host& h) {
         EXPECT_EQ(h.strings.loads(), 0) << "no table that nothing could release";
         EXPECT_EQ(h.handles.allocations(), 0);
         EXPECT_EQ(h.in.globalData, nullptr);
     }},
    {"parameter_setup", false, [](refhost::Host& h) { ASSERT_EQ(h.globalSetup(), 0); },
     CmdParamsSetup, ErrCallbackFailed,
     [](refhost::Host& h) { EXPECT_TRUE(h.params.declarations().empty()); }},
    {"render_reporting_an_error", true,
     [](refhost::Host& h) {
         static const refhost::Image layer = render_test::RandomLayer(4, 4, 8, 1);
         static refhost::Image output(4, 4, 8);
         h.render.input = const_cast<EffectWorld*>(layer.world());
         h.render.output = output.world();
         h.channels.channels().at(0).describedDataType = DataTypeU8;
     },
     CmdSmartRender, ErrDataTypeMismatch, [](refhost::Host&) {}},
    {"click_storing_an_id", true,
     [](refhost::Host& h) {
         h.params.setInt(IdSelection, 3);
         gClick = h.events.makeClick(1, 1, WindowKindComposition);
     },
     CmdEvent, ErrNone,
     [](refhost::Host& h) {
         EXPECT_EQ(h.params.value(IdSelection).u.slider.value, 7);
         EXPECT_EQ(h.params.value(IdSelection).changeFlags, ParamChangedValue);
         EXPECT_EQ(gClick.handled, 1);
         EXPECT_EQ(h.events.infoDraws, 1);
     }},
    {"click_reporting_a_failure", true,
     [](refhost::Host& h) {
         h.in.suiteBroker = nullptr;
         gClick = h.events.makeClick(1, 1, WindowKindComposition);
     },
     CmdEvent, ErrNone, [](refhost::Host& h) { EXPECT_EQ(h.events.infoDraws, 0); }},
    {"global_setdown", true, [](refhost::Host&) {}, CmdGlobalSetdown, ErrNone,
     [](refhost::Host& h) {
         EXPECT_EQ(h.strings.unloads(), 1);
         EXPECT_EQ(h.handles.liveCount(), 0u) << "the global record is released";
         EXPECT_EQ(h.in.globalData, nullptr);
     }},
};

TEST_F(BrokenHostRecords, CommandsWithoutAHostOutputDoNotWriteOne) {
    for (const WithoutHostOutput& c : kWithoutHostOutput) {
        SCOPED_TRACE(c.name);
        if (c.started) {
            ResetHost();
        } else {
            host_ = std::make_unique<refhost::Host>(zarnith_test::Plugin());
        }
        c.prepare(host());
        if (HasFatalFailure()) {
            return;
        }
        std::memset(host().out.returnMsg, 'x', 8);
        const std::string before = zarnith_test::Bytes(host().out);
        RenderExtra render{nullptr, &host().render.renderCallbacks};
        void* extra = c.command == CmdSmartRender ? static_cast<void*>(&render)
                      : c.command == CmdEvent     ? static_cast<void*>(&gClick)
                                                  : nullptr;
        EXPECT_EQ(host().sendRecords(c.command, &host().in, nullptr, extra), c.expected);
        EXPECT_EQ(zarnith_test::Bytes(host().out), before);
        c.check(host());
        if (c.command == CmdSmartRender || c.command == CmdEvent) {
            expectBalanced();
        }
    }
}

// Each case breaks one record of an otherwise valid click in the compositing window.
struct BrokenEvent {
    const char* name;
    std::function<HostErr(refhost::Host&, HostEvent&)> send;
    const char* missing;
};

WindowContext* gNoContext = nullptr;

const BrokenEvent kBrokenEvents[] = {
    {"no_event", [](refhost::Host& h, HostEvent&) { return h.send(CmdEvent, nullptr); },
     "HostEvent record"},
    {"no_context",
     [](refhost::Host& h, HostEvent& e) {
         e.context = nullptr;
         return h.sendEvent(e);
     },
     "window context"},
    {"context_handle_to_nothing",
     [](refhost::Host& h, HostEvent& e) {
         e.context = &gNoContext;
         return h.sendEvent(e);
     },
     "window context"},
    {"no_parameter_array",
     [](refhost::Host& h, HostEvent& e) { return h.sendWith(CmdEvent, nullptr, nullptr, &e); },
     "parameter array"},
};

TEST_F(BrokenHostRecords, EventsWithAMissingRecordFailWithoutPicking) {
    for (const BrokenEvent& c : kBrokenEvents) {
        SCOPED_TRACE(c.name);
        host().clearMessage();
        host().params.setInt(IdSelection, 3);
        HostEvent event = host().events.makeClick(1, 1, WindowKindComposition);
        const int acquired = host().faults.calls("AcquireSuite");
        expectMissingRecordReported(c.send(host(), event), c.missing);
        EXPECT_EQ(host().faults.calls("AcquireSuite"), acquired) << "no suite was asked for";
        EXPECT_EQ(host().params.value(IdSelection).u.slider.value, 3);
        EXPECT_EQ(host().events.infoDraws, 0);
    }
    expectBalanced();
}

// A click in a window the effect does not pick in (the controls window and every kind beyond) is
// ignored before the parameters are looked at: with no parameter array, or a null record in it, it
// returns 0 and leaves the event, HostOutput and the controls as they were.
TEST_F(BrokenHostRecords, ClicksInIgnoredWindowsNeedNoParameters) {
    const struct {
        const char* name;
        int nullRecord; // -1: no parameter array at all
    } arrays[] = {{"no_parameter_array", -1},
                  {"no_aux_channel_record", AuxChannel},
                  {"no_id_selection_record", IdSelection}};
    for (const auto& a : arrays) {
        for (const uint32_t kind : {WindowKindEffect, 3u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(a.name) + " in window " + std::to_string(kind));
            ParamRecord* array[refhost::ParamStore::Capacity];
            std::memcpy(array, host().params.array(), sizeof array);
            if (a.nullRecord >= 0) {
                array[a.nullRecord] = nullptr;
            }
            HostEvent event = host().events.makeClick(1, 1, kind);
            event.handled = 9;
            event.click.clickState[0] = 5;
            const std::string eventBefore = zarnith_test::Bytes(event);
            const std::string outBefore = zarnith_test::Bytes(host().out);
            const std::string idBefore = zarnith_test::Bytes(host().params.value(IdSelection));
            EXPECT_EQ(
                host().sendWith(CmdEvent, a.nullRecord < 0 ? nullptr : array, nullptr, &event), 0);
            EXPECT_EQ(zarnith_test::Bytes(event), eventBefore);
            EXPECT_EQ(zarnith_test::Bytes(host().out), outBefore);
            EXPECT_EQ(zarnith_test::Bytes(host().params.value(IdSelection)), idBefore);
            EXPECT_EQ(host().faults.calls("AcquireSuite"), 0);
            EXPECT_TRUE(host().events.conversions.empty());
        }
    }
}

// A host that leaves out a callback of its own records (HostInput's callbacks, the utilities table
// or an entry of it), all of them mandatory: a command that would call it refuses with
// ErrCallbackFailed before it calls anything else of the host's, with the fixed English text
// naming the callback where the text can still be written (a fixed text with strcpy, else with
// sprintf), and nothing written where it cannot; every check-out is given back. An error report
// whose usual writer is missing is written with the other.
TEST_F(BrokenHostRecords, CommandsWhoseHostCallbackIsNullRefuseAndTouchNothing) {
    enum Stage { Fresh, GlobalOnly, Started };
    const refhost::Image layer = render_test::RandomLayer(4, 4, 8, 1);
    refhost::Image output = render_test::RandomLayer(4, 4, 8, 2);
    const refhost::Image outputBefore = render_test::RandomLayer(4, 4, 8, 2);
    HostEvent click{};
    // A render of the layer into `output` (the host's records, set up as a host does).
    const auto render = [&](refhost::Host& h) {
        h.render.input = const_cast<EffectWorld*>(layer.world());
        h.render.output = output.world();
        return h.smartRender();
    };
    // A render whose ID channel is described with a data type the control does not read: the
    // effect reports the mismatch with a localised text (written with sprintf).
    const auto mismatchedRender = [&](refhost::Host& h) {
        h.channels.channels().at(0).describedDataType = DataTypeU8;
        return render(h);
    };
    const auto noOutputTouched = [&](refhost::Host& h) {
        EXPECT_EQ(h.render.pixelCheckouts + h.render.outputCheckouts, 0);
        EXPECT_EQ(h.params.checkouts() + h.params.checkins(), 0) << "no control checked out";
        EXPECT_EQ(h.faults.calls("AcquireSuite"), 0);
        EXPECT_TRUE(render_test::SameImage(output, outputBefore));
    };
    const struct {
        const char* name;
        Stage stage;
        std::function<void(refhost::Host&)> breakHost;
        std::function<HostErr(refhost::Host&)> send;
        HostErr expected;
        const char* message; // null: nothing written, no flag
        std::function<void(refhost::Host&)> check;
    } cases[] = {
        {"render_without_checkoutParam", Started,
         [](refhost::Host& h) { h.in.checkoutParam = nullptr; }, render, ErrCallbackFailed,
         "Zarnith: the host supplied no checkoutParam callback.", noOutputTouched},
        {"render_without_checkinParam", Started,
         [](refhost::Host& h) { h.in.checkinParam = nullptr; }, render, ErrCallbackFailed,
         "Zarnith: the host supplied no checkinParam callback.", noOutputTouched},
        {"render_without_progress", Started, [](refhost::Host& h) { h.in.progress = nullptr; },
         render, ErrCallbackFailed, "Zarnith: the host supplied no progress callback.",
         noOutputTouched},
        {"render_without_utilities", Started, [](refhost::Host& h) { h.in.utils = nullptr; },
         render, ErrCallbackFailed, nullptr, noOutputTouched},
        {"render_without_fill", Started, [](refhost::Host& h) { h.utils.fill = nullptr; }, render,
         ErrCallbackFailed, "Zarnith: the host supplied no fill callback.", noOutputTouched},
        {"render_without_copy", Started, [](refhost::Host& h) { h.utils.copy = nullptr; }, render,
         ErrCallbackFailed, "Zarnith: the host supplied no copy callback.", noOutputTouched},
        {"feathered_render_without_getCallbackAddr", Started,
         [](refhost::Host& h) {
             h.params.setFloat(effect_controls::Feather, 2.0);
             h.utils.getCallbackAddr = nullptr;
         },
         render, ErrCallbackFailed, "Zarnith: the host supplied no getCallbackAddr callback.",
         [&](refhost::Host& h) {
             EXPECT_EQ(h.params.checkouts(), 5);
             EXPECT_EQ(h.params.checkins(), 5);
             EXPECT_EQ(h.faults.calls("fill"), 0);
             EXPECT_EQ(h.faults.calls("AcquireSuite"), 0);
             EXPECT_TRUE(render_test::SameImage(output, outputBefore));
         }},
        {"error_report_without_sprintf", Started,
         [](refhost::Host& h) { h.utils.sprintf = nullptr; }, mismatchedRender, ErrDataTypeMismatch,
         "Datatype mismatch", [](refhost::Host&) {}},
        {"error_report_without_sprintf_or_strcpy", Started,
         [](refhost::Host& h) {
             h.utils.sprintf = nullptr;
             h.utils.strcpy = nullptr;
         },
         mismatchedRender, ErrDataTypeMismatch, nullptr, [](refhost::Host&) {}},
        {"about_without_sprintf", Started, [](refhost::Host& h) { h.utils.sprintf = nullptr; },
         [](refhost::Host& h) { return h.send(CmdAbout); }, ErrCallbackFailed,
         "Zarnith: the host supplied no sprintf callback.", [](refhost::Host&) {}},
        {"about_without_getString", Started, [](refhost::Host& h) { h.in.getString = nullptr; },
         [](refhost::Host& h) { return h.send(CmdAbout); }, ErrCallbackFailed,
         "Zarnith: the host supplied no getString callback.", [](refhost::Host&) {}},
        {"parameter_setup_without_strcpy", GlobalOnly,
         [](refhost::Host& h) { h.utils.strcpy = nullptr; },
         [](refhost::Host& h) { return h.paramsSetup(); }, ErrCallbackFailed,
         "Zarnith: the host supplied no strcpy callback.",
         [](refhost::Host& h) {
             EXPECT_TRUE(h.params.declarations().empty());
             EXPECT_FALSE(h.params.ui().has_value());
             EXPECT_EQ(h.out.numParams, 0);
         }},
        {"parameter_setup_without_getString", GlobalOnly,
         [](refhost::Host& h) { h.in.getString = nullptr; },
         [](refhost::Host& h) { return h.paramsSetup(); }, ErrCallbackFailed,
         "Zarnith: the host supplied no getString callback.",
         [](refhost::Host& h) { EXPECT_TRUE(h.params.declarations().empty()); }},
        {"global_setup_error_without_strcpy", Fresh,
         [](refhost::Host& h) {
             h.utils.strcpy = nullptr;
             h.faults.failAt("newHandle", 1);
         },
         [](refhost::Host& h) { return h.globalSetup(); }, ErrOutOfMemory,
         "Zarnith could not be initialized.",
         [](refhost::Host& h) {
             EXPECT_EQ(h.handles.liveCount(), 0u);
             EXPECT_EQ(h.in.globalData, nullptr);
         }},
        {"global_setup_error_without_strcpy_or_sprintf", Fresh,
         [](refhost::Host& h) {
             h.utils.strcpy = nullptr;
             h.utils.sprintf = nullptr;
             h.faults.failAt("loadStrings", 1, HostErrCannotParseKeys);
         },
         [](refhost::Host& h) { return h.globalSetup(); }, HostErrCannotParseKeys, nullptr,
         [](refhost::Host& h) { EXPECT_EQ(h.in.globalData, nullptr); }},
        {"click_without_getString", Started,
         [&](refhost::Host& h) {
             h.params.setInt(IdSelection, 3);
             h.in.getString = nullptr;
             click = h.events.makeClick(1, 1, WindowKindComposition);
             click.click.clickState[0] = 5;
         },
         [&](refhost::Host& h) { return h.sendEvent(click); }, ErrCallbackFailed,
         "Zarnith: the host supplied no getString callback.",
         [&](refhost::Host& h) {
             EXPECT_EQ(h.params.value(IdSelection).u.slider.value, 3);
             EXPECT_EQ(click.click.clickState[0], 5u) << "the click is left as it came";
             EXPECT_TRUE(h.events.conversions.empty());
             EXPECT_EQ(h.faults.calls("AcquireSuite"), 0);
             EXPECT_EQ(h.events.infoDraws, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stage == Started) {
            ResetHost();
        } else {
            host_ = std::make_unique<refhost::Host>(zarnith_test::Plugin());
            if (c.stage == GlobalOnly) {
                ASSERT_EQ(host().globalSetup(), 0);
            }
        }
        output = render_test::RandomLayer(4, 4, 8, 2);
        c.breakHost(host());
        std::memset(host().out.returnMsg, 'x', 8);
        const std::string outBefore = zarnith_test::Bytes(host().out);
        EXPECT_EQ(c.send(host()), c.expected);
        if (c.message != nullptr) {
            EXPECT_TRUE(host().errorShown());
            EXPECT_EQ(host().message(), c.message);
        } else {
            EXPECT_EQ(zarnith_test::Bytes(host().out), outBefore) << "no message, no flag";
        }
        c.check(host());
        if (c.stage == Started) {
            expectBalanced();
        }
    }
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
