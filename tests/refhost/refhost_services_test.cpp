// The reference host's own services, where a fault would mislead every other test.
#include <functional>

#include "refhost/channel_store.h"
#include "support/test_support.h"

namespace {

// Exercises the host's services directly: bounded printing, handles, suite counts, planned faults,
// string loading and click refusal. UseServices stands in for a plug-in's entry point, so the
// first test reaches the services through the records of a real command and then reads the host's
// counters. The fault plan and string service are driven as standalone objects. The click test
// instead loads the actual plug-in and compares the host's prediction with what the effect
// displays.
class HostServicesTest : public zarnith_test::HostTest {};

// The effect reaches these through the records, during a command; call them the same way.
HostErr gServiceResult = 0;
// Longer than the message buffer, so the print has to be cut; the test expects exactly
// ReturnMsgSize - 1 characters to remain.
std::string gLongText(600, 'y');

// Plays the effect for one command. A null handle gives 1 in both gServiceResult and the return
// value, an unknown suite that yields a pointer gives 2 in gServiceResult, and a known suite that
// yields none returns 3.
HostErr UseServices(uint32_t, HostInput* in, HostOutput* out, ParamRecord**, EffectWorld*, void*) {
    in->utils->sprintf(out->returnMsg, "%s", gLongText.c_str());
    HostHandle h = in->utils->newHandle(24);
    if (h == nullptr || *h == nullptr) {
        gServiceResult = 1;
        return 1;
    }
    in->utils->disposeHandle(h);
    const void* suite = nullptr;
    in->suiteBroker->AcquireSuite("No Such Suite", 1, &suite);
    // The pointer started as null, so anything else here was written by the broker for a name it
    // does not offer.
    gServiceResult = suite == nullptr ? 0 : 2;
    in->suiteBroker->AcquireSuite(ChannelSuiteName, ChannelSuiteVersion1, &suite);
    // Pairs with the acquisition above so that the outstanding count ends at 0; afterwards the
    // pointer is only compared with null.
    in->suiteBroker->ReleaseSuite(ChannelSuiteName, ChannelSuiteVersion1);
    return suite == nullptr ? 3 : 0;
}

TEST(HostServices, ServicesAreBoundedCountedAndBalanced) {
    refhost::Host host(UseServices);
    ASSERT_EQ(host.send(CmdAbout), 0);
    EXPECT_EQ(gServiceResult, 0);
    EXPECT_EQ(host.message(), std::string(ReturnMsgSize - 1, 'y'));
    EXPECT_EQ(host.handles.allocations(), 1);
    EXPECT_EQ(host.handles.liveCount(), 0u);
    EXPECT_EQ(host.suites.acquisitions(ChannelSuiteName), 1);
    EXPECT_EQ(host.suites.releases(ChannelSuiteName), 1);
    EXPECT_EQ(host.suites.outstanding(), 0);
}

TEST(HostServices, FaultPlanFailsTheNthCallOnly) {
    refhost::FaultPlan plan;
    plan.failAt("progress", 3, 42);
    std::vector<HostErr> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(plan.enter("progress"));
    EXPECT_EQ(got, (std::vector<HostErr>{0, 0, 42, 0, 0}));
    // Planning a new fault restarts the position count: the second call from here fails, although
    // it is the seventh overall. Being sticky, the fault also hits the third.
    plan.failAt("progress", 2, 7, /*sticky=*/true);
    got.clear();
    for (int i = 0; i < 3; ++i)
        got.push_back(plan.enter("progress"));
    EXPECT_EQ(got, (std::vector<HostErr>{0, 7, 7}));
    // The total is not restarted by the second plan: 5 + 3 calls.
    EXPECT_EQ(plan.calls("progress"), 8);
}

TEST(HostServices, StringTableWithoutEndMarkerIsRefused) {
    // Both entries carry a text, so the count of 2 is used up without reaching an end marker.
    StringTableEntry entries[2] = {{"k=v", 0, 0, 0}, {"k2=v2", 0, 0, 0}};
    StringTableDesc desc = {"T", 2, entries, 0};
    refhost::StringService strings;
    void* table = &desc;
    EXPECT_NE(strings.load(&table, 1), 0);
    // A refused load leaves the caller's pointer on its own descriptor, and a lookup afterwards
    // gives an empty string rather than null.
    EXPECT_EQ(table, &desc);
    EXPECT_STREQ(strings.get(&strings, 0), "");
}

// The host refuses a click exactly when the effect could not take its points: a click it sends
// shows its layer coordinates, one it refuses would have shown none (the effect's own guard), and
// the refusal is one line naming the click.
TEST(HostServices, ClickRefusalAgreesWithWhatTheEffectCanTake) {
    // Cases sit on both sides of the limit of 32767. At zoom 0.5, window x 16383 maps to 32766 and
    // fits, while 16384 maps to 32768 and does not. At zoom 2, 65534 would map to 32767, but the
    // window coordinate itself is too large. With the layer at -32767, a composition click at 1
    // lands on layer x 32768; at -32765 it lands on 32766.
    const struct Case {
        const char* name;
        int32_t x;
        uint32_t windowKind;
        std::function<void(refhost::EventService&)> arrange;
        bool refused;
    } cases[] = {
        {"largest window pixel", 32767, WindowKindLayer, nullptr, false},
        {"one beyond", 32768, WindowKindLayer, nullptr, true},
        {"smallest that fits", -32767, WindowKindLayer, nullptr, false},
        {"smallest window pixel", -32768, WindowKindLayer, nullptr, true},
        {"zoomed out, image fits", 16383, WindowKindLayer,
         [](refhost::EventService& e) { e.layerWindow.zoom = 0.5; }, false},
        {"zoomed out, image beyond", 16384, WindowKindLayer,
         [](refhost::EventService& e) { e.layerWindow.zoom = 0.5; }, true},
        {"zoomed in, window beyond", 65534, WindowKindLayer,
         [](refhost::EventService& e) { e.layerWindow.zoom = 2.0; }, true},
        {"scrolled to the last fraction", 0, WindowKindLayer,
         [](refhost::EventService& e) { e.layerWindow.scrollX = 32767.5; }, false},
        {"scrolled to where 16.16 saturates", 0, WindowKindLayer,
         [](refhost::EventService& e) { e.layerWindow.scrollX = 32767.99999; }, true},
        {"layer placed far left", 1, WindowKindComposition,
         [](refhost::EventService& e) { e.layer.x = -32767; }, true},
        {"layer placed left, still fits", 1, WindowKindComposition,
         [](refhost::EventService& e) { e.layer.x = -32765; }, false},
        {"layer moving away over time", 1, WindowKindComposition,
         [](refhost::EventService& e) { e.layer.velocityX = -100; }, true},
        {"the layer window ignores the placement", 1, WindowKindLayer,
         [](refhost::EventService& e) { e.layer.x = -40000; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps window, layer and info-panel state from leaking into the
        // next.
        refhost::Host host(zarnith_test::Plugin());
        ASSERT_EQ(host.start(), 0);
        host.channels.add(refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 4, 4));
        // 400 units at a scale of 1 is time 400, so a velocity of -100 carries the layer 40000
        // pixels left, out of range.
        host.in.currentTime = 400;
        host.in.timeScale = 1;
        if (c.arrange) {
            c.arrange(host.events);
        }
        const std::string refusal =
            host.events.clickRefusal(c.x, 2, c.windowKind, host.in.currentTime, host.in.timeScale);
        EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos);
        if (c.refused) {
            EXPECT_EQ(refusal.rfind("the click at " + std::to_string(c.x) + ",2", 0), 0u)
                << refusal;
        }
        // The click is sent even when a refusal is expected and must still return 0; the empty
        // first info line is what shows that the effect did not take it.
        ASSERT_EQ(host.click(c.x, 2, c.windowKind), 0);
        EXPECT_EQ(host.events.infoLine1.empty(), c.refused) << host.events.infoLine1;
    }
}

} // namespace
