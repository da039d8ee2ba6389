// The render core and its matte pass: the output is the copied input with the alpha of every
// pixel cleared whose ID differs from the chosen one (or equals it, inverted) or that has no ID.
#include <new>
#include <utility>
#include <vector>

#include "support/render_fixture.h"

namespace {

using refhost::Channel;
using refhost::Image;
using render_test::Controls;

class MatteTest : public render_test::RenderTest {};

struct MatteCase {
    int32_t depth;
    uint32_t channelType;
    uint32_t dataType;
    Controls controls;
    int32_t originX, originY;
};

// IDs drawn from 0..3, so that about a quarter of the pixels match.
const MatteCase kMatteCases[] = {
    {8, ChannelTypeMaterial, DataTypeU8, {.channel = 1, .id = 2}, 0, 0},
    {16, ChannelTypeMaterial, DataTypeU8, {.channel = 1, .id = 2, .invert = true}, 0, 0},
    {32, ChannelTypeObjectId, DataTypeU16, {.channel = 2, .id = 3}, 0, 0},
    {8, ChannelTypeObjectId, DataTypeU16, {.channel = 2, .id = 1, .invert = true}, 0, 0},
    {16, ChannelTypeObjectId, DataTypeU16, {.channel = 2, .id = 1}, -3, 2},
    {32, ChannelTypeMaterial, DataTypeU8, {.channel = 1, .id = 0, .invert = true}, 4, -1},
    // The chosen ID's low 16 bits: 65536 + 2 chooses 2.
    {8, ChannelTypeObjectId, DataTypeU16, {.channel = 2, .id = 65538}, 0, 0},
};

TEST_F(MatteTest, MatchesTheLiteralRuleAtEveryDepth) {
    for (const MatteCase& c : kMatteCases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " channel " << c.controls.channel << " invert "
                     << c.controls.invert << " origin " << c.originX << "," << c.originY);
        host().channels.clear();
        host().progressCalls.clear();
        // The chunk is smaller than the layer, so that columns and rows without samples occur.
        addChannel(render_test::RandomIds(c.channelType, c.dataType, 33, 17, 3, 11));
        const Image layer = render_test::RandomLayer(37, 19, c.depth, 12);
        setControls(c.controls);
        Image output;
        ASSERT_EQ(render(layer, output, c.originX, c.originY), 0) << host().message();
        const Image expected =
            render_test::ExpectedMatte(layer, channel(0), c.controls, c.originX, c.originY);
        EXPECT_TRUE(render_test::SameImage(output, expected));
        EXPECT_TRUE(render_test::SameColour(output, layer)) << "only alpha changes";
        ASSERT_EQ(host().progressCalls.size(), 19u);
        for (int32_t y = 0; y < 19; ++y) {
            EXPECT_EQ(host().progressCalls[size_t(y)], std::make_pair(y, 19));
        }
        expectBalanced();
    }
}

TEST_F(MatteTest, DownsampledFrameMattesTheResampledLayer) {
    // 21 x 15 at 1/2: the effect asks for 10 x 7 (10.5 and 7.5 truncated); the host hands it the
    // layer and the channel resampled by nearest sample, pixel (x, y) from (2x, 2y).
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 21, 15, 2, 41));
    const Controls controls{.channel = 2, .id = 1};
    setControls(controls);
    const Image layer = render_test::RandomLayer(21, 15, 16, 42);
    refhost::FrameSettings settings;
    settings.depth = 16;
    settings.downsampleX = settings.downsampleY = {1, 2};
    Image output;
    ASSERT_EQ(host().renderFrame(layer, settings, output), 0);
    ASSERT_EQ(output.width(), 10);
    ASSERT_EQ(output.height(), 7);
    Image small(10, 7, 16);
    Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 11, 8);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 11; ++x) {
            refhost::SetSample(ids, x, y, refhost::GetSample(*channel(0), 2 * x, 2 * y));
            if (x < 10 && y < 7) {
                std::memcpy(small.row(y) + x * 8, layer.row(2 * y) + 2 * x * 8, 8);
            }
        }
    }
    EXPECT_TRUE(
        render_test::SameImage(output, render_test::ExpectedMatte(small, &ids, controls, 0, 0)));
    EXPECT_EQ(host().channels.channels()[0].width, 21) << "the full-resolution channel is back";
    expectBalanced();
}

TEST_F(MatteTest, StridedAndPaddedChunkIsReadByItsRowBytesAndDimension) {
    // Three values per sample, rows padded by 5 bytes: only the first value of a sample counts.
    Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 9, 4);
    ids.dimension = 3;
    ids.rowBytes = 9 * 3 * 2 + 5;
    ids.bytes.assign(size_t(ids.rowBytes) * 4, 0);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            refhost::SetSample(ids, x, y, (x + y) % 3);
            // The other values of the sample hold the chosen ID and must not be read.
            const uint16_t decoy = 1;
            std::memcpy(ids.bytes.data() + y * ids.rowBytes + x * 6 + 2, &decoy, 2);
        }
    }
    addChannel(ids);
    const Controls controls{.channel = 2, .id = 1};
    setControls(controls);
    const Image layer = render_test::RandomLayer(9, 4, 16, 5);
    Image output;
    ASSERT_EQ(render(layer, output), 0);
    EXPECT_TRUE(render_test::SameImage(
        output, render_test::ExpectedMatte(layer, channel(0), controls, 0, 0)));
}

TEST_F(MatteTest, UnmatchableIdClearsEverythingAndInvertedOnlyPixelsWithoutSample) {
    addChannel(render_test::RandomIds(ChannelTypeMaterial, DataTypeU8, 8, 6, 255, 3));
    const Image layer = render_test::RandomLayer(10, 6, 8, 4); // columns 8 and 9 have no sample
    Image output;
    setControls({.channel = 1, .id = 300});
    ASSERT_EQ(render(layer, output), 0);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            EXPECT_EQ(render_test::AlphaBits(output, x, y), 0u);
        }
    }
    setControls({.channel = 1, .id = 300, .invert = true});
    ASSERT_EQ(render(layer, output), 0);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            EXPECT_EQ(render_test::AlphaBits(output, x, y),
                      x < 8 ? render_test::AlphaBits(layer, x, y) : 0u);
        }
    }
}

TEST_F(MatteTest, SourceOriginShiftsTheChannelAndClearsColumnsWithoutSample) {
    Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 20, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            refhost::SetSample(ids, x, y, 7);
        }
    }
    addChannel(ids);
    const Image layer = render_test::RandomLayer(20, 3, 32, 8);
    for (bool invert : {false, true}) {
        setControls({.channel = 2, .id = invert ? 8 : 7, .invert = invert});
        Image output;
        ASSERT_EQ(render(layer, output, 10, 0), 0);
        for (int32_t x = 0; x < 20; ++x) {
            EXPECT_EQ(render_test::AlphaBits(output, x, 1),
                      x < 10 ? 0u : render_test::AlphaBits(layer, x, 1))
                << "column " << x << " invert " << invert;
        }
    }
}

TEST_F(MatteTest, MissingChannelLeavesTheCopy) {
    const Image layer = render_test::RandomLayer(7, 5, 16, 9);
    for (bool anyChannel : {false, true}) {
        host().channels.clear();
        if (anyChannel) {
            // A material channel, but the object channel is chosen.
            addChannel(render_test::RandomIds(ChannelTypeMaterial, DataTypeU8, 7, 5, 3, 1));
        }
        setControls({.channel = 2, .id = 1});
        const int acquired = host().suites.acquisitions(ChannelSuiteName);
        Image output;
        ASSERT_EQ(render(layer, output), 0);
        EXPECT_TRUE(render_test::SameImage(output, layer));
        EXPECT_EQ(host().suites.acquisitions(ChannelSuiteName), acquired + 1);
        EXPECT_EQ(host().channels.checkouts(), 0);
        expectBalanced();
    }
}

TEST_F(MatteTest, DescribedDataTypeMismatchIsReported) {
    Channel ids = render_test::RandomIds(ChannelTypeMaterial, DataTypeU16, 7, 5, 3, 1);
    addChannel(ids);
    setControls({.channel = 1, .id = 1});
    const Image layer = render_test::RandomLayer(7, 5, 8, 2);
    Image output;
    EXPECT_EQ(render(layer, output), ErrDataTypeMismatch);
    EXPECT_EQ(host().message(), "Datatype mismatch");
    EXPECT_TRUE(host().errorShown());
    EXPECT_TRUE(render_test::SameImage(output, layer));
    EXPECT_EQ(host().channels.checkins(), 1);
    EXPECT_TRUE(host().progressCalls.empty());
    expectBalanced();
}

TEST_F(MatteTest, ChunkWithoutSamplesClearsEveryPixel) {
    // The description passes the gate, but the chunk has another data type, or no data at all
    // (with a size that would make every other sample's address lie just past null).
    Channel wrongType = render_test::RandomIds(ChannelTypeObjectId, DataTypeU8, 6, 4, 0, 1);
    wrongType.describedDataType = DataTypeU16;
    Channel noData = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 6, 4);
    ChannelChunk raw{};
    raw.width = 6;
    raw.height = 4;
    raw.dimension = 1;
    raw.rowBytes = 12;
    raw.dataType = DataTypeU16;
    raw.data = nullptr;
    noData.rawChunk = raw;
    const Image layer = render_test::RandomLayer(6, 4, 16, 3);
    for (const Channel& ids : {wrongType, noData}) {
        host().channels.clear();
        addChannel(ids);
        for (bool invert : {false, true}) {
            setControls({.channel = 2, .id = 0, .invert = invert});
            Image output;
            ASSERT_EQ(render(layer, output), 0);
            for (int32_t y = 0; y < 4; ++y) {
                for (int32_t x = 0; x < 6; ++x) {
                    EXPECT_EQ(render_test::AlphaBits(output, x, y), 0u);
                }
            }
            EXPECT_TRUE(render_test::SameColour(output, layer));
            expectBalanced();
        }
    }
}

// Cancels the frame at its n-th progress call, as a host's user stopping it; hears every call.
class CancelAt : public refhost::ProgressListener {
public:
    explicit CancelAt(size_t n) : n_(n) {}
    HostErr onProgress(int32_t current, int32_t total) override {
        heard.emplace_back(current, total);
        return heard.size() == n_ ? HostErrInterruptCancel : ErrNone;
    }
    std::vector<std::pair<int32_t, int32_t>> heard;

private:
    size_t n_;
};

TEST_F(MatteTest, ProgressStopEndsThePassAfterItsRow) {
    // The progress callback stops the frame at its 4th call: a failing host callback (its code
    // comes back), or the host's listener cancelling, which hears only the calls the fault plan
    // let through.
    const struct {
        const char* what;
        int failAt;        // the progress call the fault plan fails, or 0
        size_t cancelAt;   // the call the listener cancels, or 0
        HostErr code;      // what the render returns
        size_t heardCalls; // what the listener heard
    } cases[] = {
        {"a failing callback", 4, 0, 23, 3},
        {"the listener cancelling", 0, 4, HostErrInterruptCancel, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetHost();
        addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 8, 9, 2, 4));
        const Controls controls{.channel = 2, .id = 1};
        setControls(controls);
        const Image layer = render_test::RandomLayer(8, 9, 8, 5);
        if (c.failAt > 0) {
            host().faults.failAt("progress", c.failAt, 23);
        }
        CancelAt listener(c.cancelAt);
        host().listen(&listener);
        Image output;
        EXPECT_EQ(render(layer, output), c.code);
        host().listen(nullptr);
        const Image matte = render_test::ExpectedMatte(layer, channel(0), controls, 0, 0);
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                EXPECT_EQ(render_test::AlphaBits(output, x, y),
                          render_test::AlphaBits(y <= 3 ? matte : layer, x, y))
                    << x << "," << y;
            }
        }
        EXPECT_EQ(host().progressCalls.size(), 4u);
        ASSERT_EQ(listener.heard.size(), c.heardCalls);
        for (size_t i = 0; i < listener.heard.size(); ++i) {
            EXPECT_EQ(listener.heard[i], std::make_pair(int32_t(i), 9));
        }
        EXPECT_EQ(host().channels.checkins(), 1);
        expectBalanced();
    }
}

TEST_F(MatteTest, ChannelSuiteFailuresAreBalanced) {
    struct Failure {
        const char* callback;
        HostErr expected;
        int checkouts;
    };
    const Failure cases[] = {{"GetChannelCount", 31, 0},
                             {"FindChannelByType", 32, 0},
                             {"CheckoutChannel", 33, 0},
                             {"CheckinChannel", 34, 1},
                             {"AcquireSuite", ErrCallbackFailed, 0}};
    addChannel(render_test::RandomIds(ChannelTypeObjectId, DataTypeU16, 5, 5, 2, 4));
    setControls({.channel = 2, .id = 1});
    const Image layer = render_test::RandomLayer(5, 5, 8, 5);
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.callback);
        const int checkouts = host().channels.checkouts();
        host().faults.reset();
        host().clearMessage();
        host().faults.failAt(c.callback, c.expected == ErrCallbackFailed ? 2 : 1, c.expected);
        Image output;
        EXPECT_EQ(render(layer, output), c.expected);
        EXPECT_EQ(host().channels.checkouts() - checkouts, c.checkouts);
        if (c.expected == ErrCallbackFailed) {
            EXPECT_EQ(host().message(), "Cannot acquire multi-channel suite.");
        }
        expectBalanced();
    }
}

TEST_F(MatteTest, OutputSmallerThanInputIsNeverWrittenOutside) {
    addChannel(render_test::RandomIds(ChannelTypeMaterial, DataTypeU8, 12, 10, 1, 6));
    setControls({.channel = 1, .id = 1, .coverage = true});
    addChannel(render_test::RandomCoverage(12, 10, 7));
    const Image input = render_test::RandomLayer(12, 10, 16, 7);
    // The output is the top-left 8 x 6 of a larger buffer whose other pixels must stay as they are.
    Image buffer = render_test::RandomLayer(12, 10, 16, 8);
    const Image before = render_test::RandomLayer(12, 10, 16, 8);
    EffectWorld view = *buffer.world();
    view.width = 8;
    view.height = 6;
    host().render.input = const_cast<EffectWorld*>(input.world());
    host().render.output = &view;
    ASSERT_EQ(host().smartRender(), 0);
    Image expected = render_test::ExpectedMatte(input, channel(0), {.channel = 1, .id = 1}, 0, 0);
    render_test::ApplyExpectedCoverage(expected, channel(0), channel(1), {.channel = 1, .id = 1}, 0,
                                       0);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x < 8 && y < 6;
            EXPECT_EQ(render_test::AlphaBits(buffer, x, y),
                      render_test::AlphaBits(inside ? expected : before, x, y))
                << x << "," << y;
        }
    }
    EXPECT_EQ(host().progressCalls.size(), 12u) << "six rows of each pass";
    expectBalanced();
}

TEST_F(MatteTest, SampleOffsetsBeyond32BitsAreAddressedExactly) {
    // Rows 2^30 bytes apart: row 2 starts 2^31 bytes in, an offset that 32-bit arithmetic would
    // turn negative. The buffer is reserved, and only the bytes of the three rows are touched.
    const int64_t rowBytes = int64_t(1) << 30;
    const size_t size = size_t(2 * rowBytes + 16);
    std::unique_ptr<unsigned char[]> memory(new (std::nothrow) unsigned char[size]);
    if (!memory) {
        GTEST_SKIP() << "cannot reserve 2 GiB";
    }
    Channel ids = refhost::MakeChannel(ChannelTypeMaterial, DataTypeU8, 4, 3);
    ChannelChunk raw{};
    raw.width = 4;
    raw.height = 3;
    raw.dimension = 1;
    raw.rowBytes = int32_t(rowBytes);
    raw.dataType = DataTypeU8;
    raw.data = memory.get();
    for (int64_t r = 0; r < 3; ++r) {
        for (int64_t c = 0; c < 4; ++c) {
            memory[size_t(r * rowBytes + c)] = uint8_t(r == 2 ? 5 : 1);
        }
    }
    ids.rawChunk = raw;
    addChannel(ids);
    setControls({.channel = 1, .id = 5});
    const Image layer = render_test::RandomLayer(4, 3, 8, 1);
    Image output;
    ASSERT_EQ(render(layer, output), 0);
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(render_test::AlphaBits(output, x, 0), 0u);
        EXPECT_EQ(render_test::AlphaBits(output, x, 2), render_test::AlphaBits(layer, x, 2));
    }
}

} // namespace
