// Click-to-pick: a click in the compositing or layer window picks the ID under the cursor, stores
// it in ID Selection and shows it in the info panel.
#include <climits>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/effect_controls.h"
#include "support/test_support.h"

namespace {

using refhost::Channel;
using refhost::Host;

using effect_controls::AuxChannel;
using effect_controls::ChooseMaterial;
using effect_controls::ChooseObject;
using effect_controls::IdSelection;

// Size of every fixture channel. Valid columns are 0 to 31 and valid rows 0 to 23, so Width and
// Height themselves are the first coordinates outside.
constexpr int32_t Width = 32;
constexpr int32_t Height = 24;
constexpr uint32_t HostFlags = 0x12; // outFlags the host had set before a click

// The fixture's IDs differ at every sample, so that a test sees which sample was read.
int ObjectIdAt(int x, int y) {
    // A row is shorter than 100 samples, so no two rows share a value: (3, 2) gives 1203. The
    // largest, at (31, 23), is 3331 and fits 16 bits.
    return 1000 + 100 * y + x;
}
int MaterialIdAt(int x, int y) {
    // The largest value, at (31, 23), is 10 + 31 + 184 = 225, so every sample fits an unsigned
    // 8-bit channel. A larger fixture would have to keep that limit.
    return 10 + x + 8 * y;
}

const std::string ObjectNotAvailable = "Object ID not available";
const std::string MaterialNotAvailable = "Material ID not available";
std::string ObjectText(int id) {
    return "Object ID = " + std::to_string(id);
}
std::string MaterialText(int id) {
    return "Material ID = " + std::to_string(id);
}
std::string Coordinates(int x, int y) {
    return "Layer Coordinates: " + std::to_string(x) + ", " + std::to_string(y);
}

// Fills a whole channel from idAt, which takes the column first and then the row, the same order
// as SetSample.
Channel IdChannel(uint32_t type, uint32_t dataType, int (*idAt)(int, int)) {
    Channel c = refhost::MakeChannel(type, dataType, Width, Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            refhost::SetSample(c, x, y, idAt(x, y));
        }
    }
    return c;
}

// Returns the host's own channel, so that a test can change samples or the described type in
// place. It matches on the current type: once a test has retyped a channel, the old type no longer
// finds it.
Channel& ChannelOf(Host& host, uint32_t type) {
    for (Channel& c : host.channels.channels()) {
        if (c.channelType == type) {
            return c;
        }
    }
    // A wrong type in a test's set-up stops that test here instead of letting it pass for the
    // wrong reason.
    throw std::logic_error("no such channel");
}

class ClickTest : public zarnith_test::HostTest {
protected:
    // Tests that call ResetHost inside a loop count on finding this same state again, so whatever
    // is added here is part of the starting point of each of their cases.
    void SetUp() override {
        zarnith_test::HostTest::SetUp();
        StartEffect();
        // The float channel goes in first and the object channel last. A pick that took the first
        // channel without comparing types would read the wrong one and show a different ID.
        host().channels.add(refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, Width, Height));
        host().channels.add(IdChannel(ChannelTypeMaterial, DataTypeU8, MaterialIdAt));
        host().channels.add(IdChannel(ChannelTypeObjectId, DataTypeU16, ObjectIdAt));
        // Set after StartEffect, so that each test begins with exactly these bits whatever the
        // start-up left in the word.
        host().out.outFlags = HostFlags;
    }

    // Fetched anew at each use, so no test holds on to a reference across ResetHost.
    ParamRecord& idSelection() { return host().params.value(IdSelection); }
    const HostEvent& event() { return host().events.lastEvent; }

    // A click whose record carries host state that the effect must clear afterwards.
    HostErr click(int32_t x, int32_t y, uint32_t windowKind = WindowKindComposition) {
        // The click is built in lastEvent itself and sent from there, so that event() afterwards
        // shows what the effect wrote back.
        HostEvent& e = host().events.lastEvent;
        e = host().events.makeClick(x, y, windowKind);
        // Junk in each word makes the clearing visible; with zeros here, expectFinished would pass
        // even if the effect cleared nothing.
        for (uint64_t& word : e.click.clickState) {
            word = 0xDEADBEEFu;
        }
        e.click.clickFlag = 0x5A;
        // Neither 0 nor 1, the two results the tests expect, so an effect that leaves the field
        // alone is noticed.
        e.handled = 9;
        return host().sendEvent(e);
    }

    void expectBalanced() { EXPECT_EQ(host().imbalance(), ""); }
    // What every click that reaches the picker leaves in the event.
    void expectFinished(int32_t handled) {
        EXPECT_EQ(event().handled, handled);
        EXPECT_EQ(event().click.clickFlag, 0);
        for (uint64_t word : event().click.clickState) {
            EXPECT_EQ(word, 0u);
        }
    }
    // ID Selection, its change flag and outFlags as they were before the click.
    void expectIdUntouched(int32_t value) {
        // `value` must be what the test put there before the click. Most callers use 3, which
        // differs from the default 0, so that a reset to 0 is caught as well.
        EXPECT_EQ(idSelection().u.slider.value, value);
        EXPECT_EQ(idSelection().changeFlags, 0);
        EXPECT_EQ(host().out.outFlags, HostFlags);
    }
    // `laterFlags`: bits that a report after the store added.
    void expectIdStored(int32_t value, uint32_t laterFlags = 0) {
        EXPECT_EQ(idSelection().u.slider.value, value);
        EXPECT_EQ(idSelection().changeFlags, ParamChangedValue);
        // HostFlags shares no bit with 0x420000, so a store that merely added its bits would leave
        // 0x420012 and fail here. Only flags raised after the store can survive, which is why
        // `laterFlags` is separate.
        EXPECT_EQ(host().out.outFlags, 0x420000u | laterFlags); // replaces the whole word
    }
};

TEST_F(ClickTest, PickedObjectIdBecomesIdSelectionAndShowsInThePanel) {
    // The fixture's object IDs start at 1000, so 7 can come only from this sample.
    refhost::SetSample(ChannelOf(host(), ChannelTypeObjectId), 3, 2, 7);
    // An error flag that was already set before the click is lost too: expectIdStored(7) below
    // allows no extra bits.
    host().out.outFlags = HostFlags | OutFlagDisplayError;
    ASSERT_EQ(click(3, 2), 0);
    expectIdStored(7);
    expectFinished(1);
    EXPECT_EQ(host().events.infoDraws, 1);
    EXPECT_EQ(host().events.infoLine1, "Layer Coordinates: 3, 2");
    EXPECT_EQ(host().events.infoLine2, "Object ID = 7");
    // One suite is acquired for reading the channel and one for drawing the panel, each once per
    // click; expectBalanced then checks that they came back.
    EXPECT_EQ(host().suites.acquisitions(ChannelSuiteName), 1);
    EXPECT_EQ(host().suites.acquisitions(AdvAppSuiteName), 1);
    EXPECT_EQ(host().channels.checkouts(), 1);
    expectBalanced();
}

// Only clicks in the compositing and layer windows reach the picker; nothing else is touched.
TEST_F(ClickTest, OtherEventsAndWindowsAreIgnoredUntouched) {
    // The first four cases pair another event with a window that would be accepted, the last four
    // a click with a window that would not. The two largest kinds are negative when read as
    // signed, so a signed upper-bound check would let them through.
    const struct {
        int32_t eventType;
        uint32_t windowKind;
    } cases[] = {
        {EventNone, WindowKindComposition}, {EventNewContext, WindowKindLayer},
        {EventDrag, WindowKindComposition}, {EventDraw, WindowKindLayer},
        {EventClick, WindowKindEffect},     {EventClick, 3},
        {EventClick, 0x80000000u},          {EventClick, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("event " + std::to_string(c.eventType) + " in window " +
                     std::to_string(c.windowKind));
        // Built by hand because click() can send nothing but clicks. The odd values put in below
        // must survive, where a handled click would clear them.
        HostEvent e = host().events.makeClick(3, 2, c.windowKind);
        e.eventType = c.eventType;
        e.handled = 9;
        e.click.clickFlag = 0x5A;
        e.click.clickState[2] = 44;
        // Whole records are compared as bytes, so a write to a field that no test names is seen
        // too. The snapshots must follow the last change to the event and precede the send.
        const std::string eventBefore = zarnith_test::Bytes(e);
        const std::string outBefore = zarnith_test::Bytes(host().out);
        const std::string idBefore = zarnith_test::Bytes(idSelection());
        // The start-up may already have fetched texts, so the count is compared with this baseline
        // and not with zero.
        const int texts = host().faults.calls("getString");
        EXPECT_EQ(host().sendEvent(e), 0);
        EXPECT_EQ(zarnith_test::Bytes(e), eventBefore);
        EXPECT_EQ(zarnith_test::Bytes(host().out), outBefore);
        EXPECT_EQ(zarnith_test::Bytes(idSelection()), idBefore);
        EXPECT_EQ(host().faults.calls("getString"), texts);
        EXPECT_TRUE(host().events.conversions.empty());
        EXPECT_EQ(host().faults.calls("AcquireSuite"), 0);
        EXPECT_EQ(host().events.infoDraws, 0);
    }
}

// The click is converted from window pixels to the image the window shows, and in the compositing
// window on to the layer at the current time; the layer coordinates round toward -infinity.
TEST_F(ClickTest, ConversionsFollowTheWindowKind) {
    // The order matters: the second conversion takes the image point that the first one produced.
    const std::vector<std::string> composition = {"windowToImage", "compositionToLayer"};
    const std::vector<std::string> layerOnly = {"windowToImage"};
    const struct Case {
        const char* name;
        uint32_t windowKind;
        HostPoint click;
        // Zoom, then the image point at the window's origin. In the zoomed case, pixel (6, 8) at
        // zoom 2 with origin (10, 4) is composition point (6 / 2 + 10, 8 / 2 + 4) = (13, 8); a
        // layer placed at (5, 1) then gives (8, 7).
        refhost::WindowView view;
        // Position, then movement per second. The moving layer {2.0, 0.0, 1.5, -1.0} stands at (5,
        // -2) after 2 s, so composition point (9, 3) is layer point (4, 5).
        refhost::LayerPlacement placement;
        const char* failing; // a conversion whose call fails; the point is used as it left it
        std::vector<std::string> calls;
        // Expected whole layer pixel. Pixel 1 at zoom 3 with origin -1 is 1 / 3 - 1, about -0.67,
        // and must become -1; truncation would give 0 and pick an ID from inside the layer.
        HostPoint layer;
    } cases[] = {
        {"compositing window, defaults",
         WindowKindComposition,
         {3, 2},
         {},
         {},
         "",
         composition,
         {3, 2}},
        {"layer window, defaults", WindowKindLayer, {3, 2}, {}, {}, "", layerOnly, {3, 2}},
        {"zoomed and scrolled composition, placed layer",
         WindowKindComposition,
         {6, 8},
         {2.0, 10.0, 4.0},
         {5.0, 1.0},
         "",
         composition,
         {8, 7}},
        {"layer moving over time (2 s)",
         WindowKindComposition,
         {9, 3},
         {},
         {2.0, 0.0, 1.5, -1.0},
         "",
         composition,
         {4, 5}},
        {"layer window ignores the layer's placement",
         WindowKindLayer,
         {2, 3},
         {0.5, 1.0, 1.0},
         {100.0, 100.0},
         "",
         layerOnly,
         {5, 7}},
        {"fractions are dropped",
         WindowKindComposition,
         {10, 5},
         {3.0},
         {},
         "",
         composition,
         {3, 1}},
        {"negative fractions round down",
         WindowKindComposition,
         {1, 0},
         {3.0, -1.0, 0.0},
         {},
         "",
         composition,
         {-1, 0}},
        {"failed window conversion leaves the point",
         WindowKindComposition,
         {6, 5},
         {2.0},
         {1.0, 1.0},
         "windowToImage",
         composition,
         {5, 4}},
        {"failed layer conversion leaves the point",
         WindowKindComposition,
         {6, 4},
         {2.0},
         {1.0, 1.0},
         "compositionToLayer",
         composition,
         {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHost();
        // 48 units at 24 per second are 2 s. A time of zero would hide an effect that ignores the
        // current time for a moving layer.
        host().in.currentTime = 48;
        host().in.timeScale = 24;
        // Both windows get the case's view, so a case selects its window by `windowKind` alone.
        host().events.compositionWindow = c.view;
        host().events.layerWindow = c.view;
        host().events.layer = c.placement;
        if (*c.failing != '\0') {
            // Fails the first call of that conversion. The click still returns 0, and the point
            // goes on unchanged: (6, 5) stays (6, 5) when the window conversion fails, and the
            // layer at (1, 1) turns it into (5, 4).
            host().faults.failAt(c.failing, 1, 33);
        }
        ASSERT_EQ(click(c.click.x, c.click.y, c.windowKind), 0);
        std::vector<std::string> calls;
        for (const refhost::ConversionCall& call : host().events.conversions) {
            calls.push_back(call.name);
            EXPECT_EQ(call.windowKind, c.windowKind);
            if (call.name == "compositionToLayer") {
                EXPECT_EQ(call.time, 48);
                EXPECT_EQ(call.timeScale, 24u);
            }
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(host().events.infoLine1, Coordinates(c.layer.x, c.layer.y));
        // Only negative coordinates are tested because each expected point here lies within Width
        // and Height; a case beyond them would need the upper bounds as well.
        const bool inside = c.layer.x >= 0 && c.layer.y >= 0;
        EXPECT_EQ(host().events.infoLine2,
                  inside ? ObjectText(ObjectIdAt(c.layer.x, c.layer.y)) : ObjectNotAvailable);
        expectBalanced();
    }
}

TEST_F(ClickTest, AuxChannelChoosesTheChannelKind) {
    // The largest 8-bit value, which a signed read would turn into -1.
    refhost::SetSample(ChannelOf(host(), ChannelTypeMaterial), 5, 5, 255);
    // The choices 0 and 3 are neither of the two named ones and behave like the object choice.
    const struct {
        int32_t aux;
        HostPoint at;
        std::string line2;
        int32_t id;
    } cases[] = {
        {ChooseMaterial, {4, 3}, MaterialText(MaterialIdAt(4, 3)), MaterialIdAt(4, 3)},
        {ChooseMaterial, {5, 5}, MaterialText(255), 255},
        {ChooseObject, {4, 3}, ObjectText(ObjectIdAt(4, 3)), ObjectIdAt(4, 3)},
        {0, {6, 1}, ObjectText(ObjectIdAt(6, 1)), ObjectIdAt(6, 1)},
        {3, {7, 2}, ObjectText(ObjectIdAt(7, 2)), ObjectIdAt(7, 2)},
    };
    // The host is kept from case to case, so each case must pick an ID other than the one before
    // it; picking the current ID again stores nothing and expectIdStored would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE("Aux. Channel " + std::to_string(c.aux) + " at " + std::to_string(c.at.x) +
                     ", " + std::to_string(c.at.y));
        host().params.setInt(AuxChannel, c.aux);
        idSelection().changeFlags = 0;
        ASSERT_EQ(click(c.at.x, c.at.y), 0);
        EXPECT_EQ(host().events.infoLine2, c.line2);
        expectIdStored(c.id);
        expectFinished(1);
        expectBalanced();
        // Without this, the next case would start with the word a store leaves behind and could
        // not tell whether its own store wrote it.
        host().out.outFlags = HostFlags;
    }
}

// Every way of finding no ID: the not-available text, and ID Selection, its change flag and
// outFlags stay as they were.
TEST_F(ClickTest, NoIdAvailableLeavesIdSelectionAlone) {
    const struct Case {
        const char* name;
        int32_t aux;
        HostPoint at;
        // May be empty, for cases where the click position alone is the reason; the loop tests it
        // before the call.
        std::function<void(Host&)> arrange;
    } cases[] = {
        {"left of the layer", ChooseObject, {-1, 0}, nullptr},
        {"above the layer", ChooseObject, {0, -1}, nullptr},
        {"beyond its width", ChooseObject, {Width, 0}, nullptr},
        {"beyond its height", ChooseObject, {0, Height}, nullptr},
        {"layer without an object channel",
         ChooseObject,
         {3, 2},
         [](Host& h) { ChannelOf(h, ChannelTypeObjectId).channelType = ChannelTypeDepth; }},
        {"layer without any channel", ChooseMaterial, {3, 2}, [](Host& h) { h.channels.clear(); }},
        // The descriptor decides whether an ID can be read at all.
        {"object channel described as 8-bit",
         ChooseObject,
         {3, 2},
         [](Host& h) { ChannelOf(h, ChannelTypeObjectId).describedDataType = DataTypeU8; }},
        {"material channel described as 16-bit",
         ChooseMaterial,
         {3, 2},
         [](Host& h) { ChannelOf(h, ChannelTypeMaterial).describedDataType = DataTypeU16; }},
        // The chunk must hold the kind's values too.
        {"chunk of another data type",
         ChooseObject,
         {3, 2},
         [](Host& h) {
             // The descriptor is pinned to the right type, so the pick gets past that check and
             // meets the mismatch in the chunk itself.
             Channel& c = ChannelOf(h, ChannelTypeObjectId);
             c.describedDataType = DataTypeU16;
             c.dataType = DataTypeF32;
         }},
        {"chunk without data",
         ChooseObject,
         {3, 2},
         [](Host& h) {
             // Every field but the data pointer describes a proper chunk of two-byte samples, so
             // the null data is the only reason to refuse it. Value initialisation leaves that
             // pointer null.
             ChannelChunk chunk{};
             chunk.width = Width;
             chunk.height = Height;
             chunk.dimension = 1;
             chunk.rowBytes = Width * 2;
             chunk.dataType = DataTypeU16;
             ChannelOf(h, ChannelTypeObjectId).rawChunk = chunk;
         }},
        {"zero horizontal downsample denominator",
         ChooseObject,
         {3, 2},
         [](Host& h) {
             // In floating point 1 / 0 is infinity, so the column scales to no sample.
             h.in.downsampleX = {1, 0};
         }},
        {"zero over zero vertical downsampling",
         ChooseObject,
         {3, 0},
         [](Host& h) {
             // In floating point 0 / 0 is NaN, which compares false with every bound; a check that
             // only rejects values out of range would let it by.
             h.in.downsampleY = {0, 0};
         }},
        {"scaled coordinate beyond 32 bits",
         ChooseObject,
         {2, 0},
         [](Host& h) {
             // Column 2 scales to 2 * 2147483647 = 4294967294, which no 32-bit integer of either
             // sign as used for coordinates should be asked to hold.
             h.in.downsampleX = {INT32_MAX, 1};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHost();
        host().params.setInt(AuxChannel, c.aux);
        host().params.setInt(IdSelection, 3);
        if (c.arrange) {
            c.arrange(host());
        }
        // In the layer window with the default view the click point is the layer point, so `at`
        // can be given in layer coordinates.
        ASSERT_EQ(click(c.at.x, c.at.y, WindowKindLayer), 0);
        EXPECT_EQ(host().events.infoDraws, 1);
        EXPECT_EQ(host().events.infoLine1, Coordinates(c.at.x, c.at.y));
        EXPECT_EQ(host().events.infoLine2,
                  c.aux == ChooseMaterial ? MaterialNotAvailable : ObjectNotAvailable);
        expectIdUntouched(3);
        expectFinished(0);
        EXPECT_FALSE(host().errorShown());
        // Compared with each other and not with a fixed count, because some cases are refused
        // before a chunk is checked out and others only afterwards.
        EXPECT_EQ(host().channels.checkins(), host().channels.checkouts());
        expectBalanced();
    }
}

// `handled` reports the change-flags word, so a flag the host had set already reads as handled.
TEST_F(ClickTest, HandledFollowsTheChangeFlagTheHostHadSet) {
    idSelection().changeFlags = ParamChangedValue;
    // This point is outside the layer, so the pick stores nothing and the flag set above is the
    // only source of the 1 in `handled`.
    ASSERT_EQ(click(-5, -5), 0);
    EXPECT_EQ(host().events.infoLine2, ObjectNotAvailable);
    expectFinished(1);
}

TEST_F(ClickTest, ClickingTheCurrentIdShowsItButChangesNothing) {
    // The sample at (3, 2) already equals the parameter, 1203. The ID is found and shown, but
    // there is no store, so the change flag stays clear and `handled` is 0.
    host().params.setInt(IdSelection, ObjectIdAt(3, 2));
    ASSERT_EQ(click(3, 2), 0);
    EXPECT_EQ(host().events.infoLine2, ObjectText(ObjectIdAt(3, 2)));
    expectIdUntouched(ObjectIdAt(3, 2));
    expectFinished(0);
    expectBalanced();
}

// At a downsampling the layer coordinates are scaled (factor first, then the product, truncated
// toward zero) and address the channel directly; line 1 keeps the layer coordinates.
TEST_F(ClickTest, DownsamplingScalesLayerCoordinatesToTheChannel) {
    const struct {
        HostRational x, y;
        HostPoint at;
        // Expected sample. With 1/2, (5, 7) scales to (2.5, 3.5) and reads (2, 3). With 3/2,
        // column 3 scales to 4.5 and reads 4; an integer factor would be 1 and read 3. Bounds
        // apply to the scaled point, so column -1 at 1/2 reads column 0.
        HostPoint sample;
    } cases[] = {
        {{1, 2}, {1, 2}, {-1, 4}, {0, 2}}, // -0.5 truncates to 0
        {{1, 2}, {1, 2}, {5, 7}, {2, 3}},  {{1, 3}, {1, 1}, {10, 1}, {3, 1}},
        {{3, 2}, {1, 1}, {3, 2}, {4, 2}},  {{-1, 1}, {1, 1}, {-2, 1}, {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x.num) + "/" + std::to_string(c.x.den) + " at " +
                     std::to_string(c.at.x) + ", " + std::to_string(c.at.y));
        ResetHost();
        host().in.downsampleX = c.x;
        host().in.downsampleY = c.y;
        ASSERT_EQ(click(c.at.x, c.at.y, WindowKindLayer), 0);
        EXPECT_EQ(host().events.infoLine1, Coordinates(c.at.x, c.at.y));
        EXPECT_EQ(host().events.infoLine2, ObjectText(ObjectIdAt(c.sample.x, c.sample.y)));
        expectIdStored(ObjectIdAt(c.sample.x, c.sample.y));
        expectBalanced();
    }
}

TEST_F(ClickTest, ObjectIdsAboveTheValidMaximumAreStoredUnclamped) {
    // 65535 is the largest value of a 16-bit channel and would become -1 in a signed read; both
    // IDs must arrive in the slider and the text as they are.
    for (const int id : {32001, 65535}) {
        SCOPED_TRACE(id);
        ResetHost();
        refhost::SetSample(ChannelOf(host(), ChannelTypeObjectId), 4, 4, id);
        ASSERT_EQ(click(4, 4), 0);
        EXPECT_EQ(host().events.infoLine2, ObjectText(id));
        expectIdStored(id);
    }
}

// A click point or a converted point holds whole pixels from -32767 to 32767 in 16.16: beyond
// them the click point's shift would wrap it onto another pixel, and a host's conversion saturates
// at the ends of the 32-bit range. Such a click shows no coordinates and reads no ID.
TEST_F(ClickTest, CoordinatesBeyond16BitsNeverBecomeAnotherPixel) {
    const struct Case {
        const char* name;
        // The row is 2 throughout. Shifted left by 16 in 32 bits, 65536 + 3 leaves only the 3, so
        // a wrapped click would pick ID 1203. At zoom 0.5, column 20000 becomes 40000, and a layer
        // at -40000 turns 100 into 40100; both exceed 32767.
        int32_t x;
        uint32_t windowKind;
        std::function<void(Host&)> arrange;
        std::string line1; // empty: no coordinates shown
    } cases[] = {
        {"largest window pixel", 32767, WindowKindLayer, nullptr, Coordinates(32767, 2)},
        {"one beyond", 32768, WindowKindLayer, nullptr, ""},
        {"40000", 40000, WindowKindLayer, nullptr, ""},
        {"wraps onto column 3", 65536 + 3, WindowKindLayer, nullptr, ""},
        {"smallest", -32768, WindowKindLayer, nullptr, ""},
        {"zoomed out beyond", 20000, WindowKindLayer,
         [](Host& h) { h.events.layerWindow.zoom = 0.5; }, ""},
        {"layer placed far left", 100, WindowKindComposition,
         [](Host& h) { h.events.layer.x = -40000; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHost();
        host().params.setInt(IdSelection, 3);
        if (c.arrange) {
            c.arrange(host());
        }
        ASSERT_EQ(click(c.x, 2, c.windowKind), 0);
        EXPECT_EQ(host().events.infoDraws, 1);
        EXPECT_EQ(host().events.infoLine1, c.line1);
        // This holds for the largest valid pixel too: its coordinates are shown, but column 32767
        // lies far beyond the channel's width.
        EXPECT_EQ(host().events.infoLine2, ObjectNotAvailable);
        expectIdUntouched(3);
        expectFinished(0);
        expectBalanced();
    }
}

// The replacements below are plain function pointers and cannot capture anything, so the real
// function is kept here. It must be set before a replacement is installed.
decltype(SuiteBroker::AcquireSuite) gRealAcquireSuite = nullptr;

// A broker that delivers the suite but reports a failure code anyway.
HostErr AcquireButReportFailure(const char* name, int32_t version, const void** suite) {
    // The real broker has handed out the suite by now, so the effect must use and release it in
    // spite of the code returned here.
    gRealAcquireSuite(name, version, suite);
    return 77;
}

// Each step of the click that can fail: what the user sees afterwards, and that every suite and
// chunk came back. The command reports success to the host in every case.
TEST_F(ClickTest, EveryFailureStepLeavesResourcesBalanced) {
    const std::string noSuite = "Cannot acquire multi-channel suite.";
    const struct Case {
        const char* name;
        std::function<void(Host&)> arrange;
        // Also decides the expected `handled`: 1 after a store, 0 without one.
        bool idStored;
        bool panelDrawn;
        std::string message; // empty: no error shown
        // Counts suites actually delivered; a refused request adds nothing, so the release counts
        // can be held against the same number.
        int channelSuites;   // acquisitions of the channel suite
        int appSuites;       // acquisitions of the advanced application suite
        // Counts the attempts, a failing one included. A failed check-in keeps the ID but ends the
        // click before the application suite is requested.
        int checkins;        // CheckinChannel calls
    } cases[] = {
        {"no suite broker", [](Host& h) { h.in.suiteBroker = nullptr; }, false, false, noSuite, 0,
         0, 0},
        {"broker delivers no channel suite", [](Host& h) { h.faults.failAt("AcquireSuite", 1); },
         false, false, noSuite, 0, 0, 0},
        {"broker reports failure but delivers",
         [](Host& h) {
             // Saved first and replaced second; in the other order the replacement would call
             // itself without end.
             gRealAcquireSuite = h.broker.AcquireSuite;
             h.broker.AcquireSuite = AcquireButReportFailure;
         },
         true, true, "", 1, 1, 1},
        {"FindChannelByType fails", [](Host& h) { h.faults.failAt("FindChannelByType", 1, 21); },
         false, false, "", 1, 0, 0},
        {"CheckoutChannel fails", [](Host& h) { h.faults.failAt("CheckoutChannel", 1, 22); }, false,
         false, "", 1, 0, 0},
        {"CheckinChannel fails", [](Host& h) { h.faults.failAt("CheckinChannel", 1, 23); }, true,
         false, "", 1, 0, 1},
        // The broker's release code is not looked at.
        {"broker reports a failed release", [](Host& h) { h.faults.failAt("ReleaseSuite", 1, 24); },
         true, true, "", 1, 1, 1},
        {"broker delivers no application suite",
         [](Host& h) { h.faults.failAt("AcquireSuite", 2); }, true, false, noSuite, 1, 0, 1},
        {"InfoDrawText fails", [](Host& h) { h.faults.failAt("InfoDrawText", 1, 25); }, true, false,
         "", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHost();
        // Goes before `arrange`, so the sample is in place whatever that step breaks.
        refhost::SetSample(ChannelOf(host(), ChannelTypeObjectId), 3, 2, 7);
        c.arrange(host());
        ASSERT_EQ(click(3, 2), 0);
        const uint32_t errorFlag = c.message.empty() ? 0 : OutFlagDisplayError;
        if (c.idStored) {
            // An error after the store adds its flag to the new word, as when the application
            // suite is missing: 0x420000 with OutFlagDisplayError.
            expectIdStored(7, errorFlag);
        } else {
            EXPECT_EQ(idSelection().u.slider.value, 0);
            EXPECT_EQ(idSelection().changeFlags, 0);
            // Without a store the host's own bits stay, and an error is added to them.
            EXPECT_EQ(host().out.outFlags, HostFlags | errorFlag);
        }
        expectFinished(c.idStored ? 1 : 0);
        EXPECT_EQ(host().events.infoDraws, c.panelDrawn ? 1 : 0);
        EXPECT_EQ(host().events.infoLine2, c.panelDrawn ? "Object ID = 7" : "");
        EXPECT_EQ(host().errorShown(), !c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(host().message(), c.message);
        }
        EXPECT_EQ(host().suites.acquisitions(ChannelSuiteName), c.channelSuites);
        EXPECT_EQ(host().suites.acquisitions(AdvAppSuiteName), c.appSuites);
        EXPECT_EQ(host().faults.calls("CheckinChannel"), c.checkins);
        // Releases must equal acquisitions even where the broker reports a failed release, since
        // the call itself was made.
        EXPECT_EQ(host().suites.releases(ChannelSuiteName), c.channelSuites);
        EXPECT_EQ(host().suites.releases(AdvAppSuiteName), c.appSuites);
        expectBalanced();
    }
}

// The channel calls as the host receives them: the input layer, the kind's type, the layer's time
// and the data type that the descriptor names.
struct FindArgs {
    // The expected index is 0, so the default has to differ from it; otherwise a lookup that never
    // happened would pass.
    int32_t paramIndex = -1;
    uint32_t type = 0;
};
struct CheckoutArgs {
    int32_t time = -1;
    int32_t timeStep = -1;
    uint32_t timeScale = 0;
    uint32_t dataType = 0;
};
FindArgs gFind;
CheckoutArgs gCheckout;
const ChannelSuite1* gRealChannelSuite = nullptr;
// Lives at namespace scope because the effect holds a pointer to it after AcquireRecordingSuite
// has returned.
ChannelSuite1 gRecordingSuite{};

// Notes the arguments and passes all of them on, so the click runs just as it would without the
// recording.
HostErr RecordingFind(HostEffectRef ref, int32_t paramIndex, uint32_t type, uint8_t* found,
                      ChannelRef* cref, ChannelDesc* desc) {
    gFind = {paramIndex, type};
    return gRealChannelSuite->FindChannelByType(ref, paramIndex, type, found, cref, desc);
}

HostErr RecordingCheckout(HostEffectRef ref, const ChannelRef* cref, int32_t time, int32_t step,
                          uint32_t scale, uint32_t dataType, ChannelChunk* chunk) {
    gCheckout = {time, step, scale, dataType};
    return gRealChannelSuite->CheckoutChannel(ref, cref, time, step, scale, dataType, chunk);
}

HostErr AcquireRecordingSuite(const char* name, int32_t version, const void** suite) {
    const HostErr err = gRealAcquireSuite(name, version, suite);
    // The null check comes first, since a refused request leaves no table to copy. Other suites
    // pass through as they are.
    if (*suite != nullptr && std::string(name) == ChannelSuiteName) {
        gRealChannelSuite = static_cast<const ChannelSuite1*>(*suite);
        // The whole table is copied and two entries are exchanged, so the remaining calls still go
        // to the host and its own table is not altered.
        gRecordingSuite = *gRealChannelSuite;
        gRecordingSuite.FindChannelByType = RecordingFind;
        gRecordingSuite.CheckoutChannel = RecordingCheckout;
        *suite = &gRecordingSuite;
    }
    return err;
}

TEST_F(ClickTest, ChannelCallsCarryTheLayerTimeAndTheDescribedDataType) {
    const struct {
        int32_t aux;
        uint32_t type;
        // When empty, the descriptor names the kind's usual type. The float case shows that the
        // checkout asks for the described type and not for the one the kind expects.
        std::optional<uint32_t> described;
        uint32_t checkedOutAs;
    } cases[] = {
        {ChooseObject, ChannelTypeObjectId, std::nullopt, DataTypeU16},
        {ChooseMaterial, ChannelTypeMaterial, std::nullopt, DataTypeU8},
        {ChooseObject, ChannelTypeObjectId, DataTypeF32, DataTypeF32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aux);
        ResetHost();
        // Follows ResetHost, so that what is saved is the host's own function and not the
        // recording one from the previous case.
        gRealAcquireSuite = host().broker.AcquireSuite;
        host().broker.AcquireSuite = AcquireRecordingSuite;
        // Time, step and scale all differ, so exchanged arguments would be noticed.
        host().in.currentTime = 120;
        host().in.timeStep = 5;
        host().in.timeScale = 60;
        host().params.setInt(AuxChannel, c.aux);
        ChannelOf(host(), c.type).describedDataType = c.described;
        // Cleared so that a call recorded in the previous case cannot satisfy the checks of this
        // one.
        gFind = {};
        gCheckout = {};
        ASSERT_EQ(click(1, 1), 0);
        EXPECT_EQ(gFind.paramIndex, 0);
        EXPECT_EQ(gFind.type, c.type);
        EXPECT_EQ(gCheckout.time, 120);
        EXPECT_EQ(gCheckout.timeStep, 5);
        EXPECT_EQ(gCheckout.timeScale, 60u);
        EXPECT_EQ(gCheckout.dataType, c.checkedOutAs);
        expectBalanced();
    }
}

// The info lines are 128-byte buffers: a translation that would not fit is cut at 127 characters
// and the line stays terminated within its buffer.
TEST_F(ClickTest, LongLocalisedInfoTextsAreCutToTheirLines) {
    // The format part is 26 characters long, hence substr(26) below. With 3 and 2 filled in it
    // takes 24, so 103 of the 150 x's fit into 127 characters.
    const std::string coordinates = "Layer Coordinates: %d, %d " + std::string(150, 'x');
    // Here the format part has 15 characters. With ID 1203 it becomes 17 long, which leaves room
    // for 110 of the y's.
    const std::string found = "Object ID = %d " + std::string(150, 'y');
    zarnith_test::OverrideText(host(), 10, coordinates);
    zarnith_test::OverrideText(host(), 15, found);
    ASSERT_EQ(click(3, 2), 0);
    EXPECT_EQ(host().events.infoDraws, 1);
    EXPECT_EQ(host().events.infoLine1,
              ("Layer Coordinates: 3, 2 " + coordinates.substr(26)).substr(0, 127));
    EXPECT_EQ(host().events.infoLine2,
              (ObjectText(ObjectIdAt(3, 2)) + " " + found.substr(15)).substr(0, 127));
    expectBalanced();
}

} // namespace
