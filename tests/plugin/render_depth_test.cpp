// The output depth probe, seen through a frame: the pixel-format code of the output picks the
// depth of the passes, and every failure of the world suite is reported with its fixed text.
#include "support/render_fixture.h"

namespace {

using refhost::Image;

// Renders small frames whose output carries a chosen pixel-format code, then checks which alpha
// was cleared, the message shown and how often the world suite was acquired and released.
// renderWithFormat builds the frame and keeps its images in the fixture, so a test can compare
// them once the frame has ended. Some tests put a wrapper in place of a host callback; the wrapper
// forwards to the original through a file-level pointer, which has to be set before the frame is
// rendered.
class DepthProbeTest : public render_test::RenderTest {
protected:
    // A frame whose matte clears every alpha (ID 1 chosen, every sample 0), with the output's
    // pixel-format code replaced.
    HostErr renderWithFormat(int32_t depth, uint32_t pixelFormat) {
        layer = render_test::RandomLayer(5, 3, depth, 3);
        output = render_test::RandomLayer(5, 3, depth, 4);
        // Only the code changes: the pixels keep the layout of depth, so a caller pairs a known
        // code with the depth it stands for.
        output.world()->pixelFormat = pixelFormat;
        // The same last argument, 4, gives the contents that output starts with, while the layer
        // uses 3; an output left alone can thus be told from a copy of the layer.
        untouched = render_test::RandomLayer(5, 3, depth, 4);
        host().channels.clear();
        host().channels.add(refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 5, 3));
        setControls({.channel = 2, .id = 1});
        // The host gets pointers into the fixture's own images, so the output with the replaced
        // code is the one the plug-in sees.
        host().render.input = layer.world();
        host().render.output = output.world();
        return host().smartRender();
    }
    Image layer, output, untouched;
};

struct FormatCase {
    uint32_t pixelFormat;
    int32_t depth;
};

TEST_F(DepthProbeTest, PixelFormatCodeChoosesTheDepth) {
    const FormatCase cases[] = {
        {0x62677261, 8}, {0x36317A71, 16}, {0x61444340, 16}, {0x32337A71, 32}, {0x41444340, 32}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixelFormat);
        // The counters run on from case to case, so each round compares with the count taken
        // before its frame.
        const int acquired = host().suites.acquisitions(WorldSuiteName);
        ASSERT_EQ(renderWithFormat(c.depth, c.pixelFormat), 0) << host().message();
        EXPECT_EQ(host().suites.acquisitions(WorldSuiteName), acquired + 1);
        EXPECT_EQ(host().suites.releases(WorldSuiteName), acquired + 1);
        // Exactly the alpha component of the probed depth was cleared in every pixel.
        EXPECT_TRUE(render_test::SameColour(output, layer));
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                EXPECT_EQ(render_test::AlphaBits(output, x, y), 0u);
            }
        }
        expectBalanced();
    }
}

TEST_F(DepthProbeTest, UnknownPixelFormatFailsBeforeTheOutputIsWritten) {
    EXPECT_EQ(renderWithFormat(8, 0), ErrCallbackFailed);
    EXPECT_TRUE(host().errorShown());
    EXPECT_EQ(host().message(), "Unexpected pixel format in QZFX_GetEffectWorldRGBDepth()");
    EXPECT_TRUE(render_test::SameImage(output, untouched));
    EXPECT_EQ(host().faults.calls("fill"), 0);
    EXPECT_EQ(host().suites.releases(WorldSuiteName), 1) << "released before the code is judged";
    EXPECT_EQ(host().suites.acquisitions(ChannelSuiteName), 0);
    expectBalanced();
}

TEST_F(DepthProbeTest, NoBrokerCannotAcquire) {
    host().in.suiteBroker = nullptr;
    EXPECT_EQ(renderWithFormat(8, PixelFormatArgb32), ErrCallbackFailed);
    EXPECT_EQ(host().message(), "Not able to acquire QZFX Suite.");
    EXPECT_TRUE(host().errorShown());
    EXPECT_EQ(host().faults.calls("GetPixelFormat"), 0);
    EXPECT_TRUE(render_test::SameImage(output, untouched));
}

// A broker whose answer code and delivered table disagree: the table is what counts.
HostErr (*gAcquire)(const char*, int32_t, const void**);
bool gDeliverWorldSuite = true;
HostErr AcquireJudgedByTable(const char* name, int32_t version, const void** suite) {
    // The original runs first, so the host has handled the request before the table is withheld or
    // the code becomes 99.
    const HostErr e = gAcquire(name, version, suite);
    if (std::string(name) == WorldSuiteName) {
        if (!gDeliverWorldSuite) {
            *suite = nullptr;
            return ErrNone;
        }
        return 99;
    }
    return e;
}

TEST_F(DepthProbeTest, AcquisitionIsJudgedByTheTableNotTheCode) {
    gAcquire = host().broker.AcquireSuite;
    host().broker.AcquireSuite = AcquireJudgedByTable;
    gDeliverWorldSuite = true;
    EXPECT_EQ(renderWithFormat(16, PixelFormatArgb64), 0) << "code 99 with a table succeeds";
    host().clearMessage();
    gDeliverWorldSuite = false;
    EXPECT_EQ(renderWithFormat(16, PixelFormatArgb64), ErrCallbackFailed);
    EXPECT_EQ(host().message(), "Not able to acquire QZFX Suite.");
    // The count covers both frames: only the first got as far as asking for the format, the second
    // stopped at the null table.
    EXPECT_EQ(host().faults.calls("GetPixelFormat"), 1);
}

TEST_F(DepthProbeTest, FailingGetPixelFormatStillReleases) {
    host().faults.failAt("GetPixelFormat", 1, 7);
    EXPECT_EQ(renderWithFormat(32, PixelFormatArgb128), 7);
    // The host's own code 7 becomes the frame's result without a message, unlike a missing broker
    // or an unknown format.
    EXPECT_FALSE(host().errorShown());
    EXPECT_EQ(host().suites.releases(WorldSuiteName), 1);
    EXPECT_TRUE(render_test::SameImage(output, untouched));
    expectBalanced();
}

// A host that takes its broker away between the acquisition and the release.
HostErr (*gGetPixelFormat)(const EffectWorld*, uint32_t*);
HostErr GetPixelFormatDroppingBroker(const EffectWorld* world, uint32_t* format) {
    refhost::Host::current()->in.suiteBroker = nullptr;
    // The format is still delivered, so the release is the first step to find the broker gone.
    return gGetPixelFormat(world, format);
}

TEST_F(DepthProbeTest, ReleaseWithoutBrokerFails) {
    gGetPixelFormat = host().render.worldSuite.GetPixelFormat;
    host().render.worldSuite.GetPixelFormat = GetPixelFormatDroppingBroker;
    EXPECT_EQ(renderWithFormat(8, PixelFormatArgb32), ErrCallbackFailed);
    EXPECT_EQ(host().message(), "Not able to release QZFX Suite.");
    EXPECT_TRUE(render_test::SameImage(output, untouched));
}

} // namespace
