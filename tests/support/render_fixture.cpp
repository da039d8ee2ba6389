/*
 * Builds random layers and channels from seeds, works out per pixel what the effect should make of
 * them, and drives the effect through the host. Pixels hold four components with alpha first,
 * which the alpha helpers and the comparisons rely on. The expected result comes in two steps on
 * the same image: the matte clears alphas by ID, then the coverage step weights those that are
 * left. Both steps read channels through LiteralSample, where a missing sample is an empty
 * optional and not zero. A test sets the controls and adds channels before it renders.
 */
#include "support/render_fixture.h"
#include "support/effect_controls.h"

#include <cmath>
#include <cstring>

namespace render_test {

using refhost::Channel;
using refhost::Image;

// The same seed and size give the same layer, as long as the order of the draws below is kept:
// each draw moves the one generator on.
Image RandomLayer(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
    Image image(width, height, depth);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> word(0, WorldMax16);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                unsigned char* p = image.row(y) + int64_t(x) * refhost::BytesPerPixel(depth);
                if (depth == 32) {
                    // A random float is hardly ever exactly zero, so 16 of 256 alphas, one in
                    // sixteen, are forced to it. The extra draw is made for component 0 alone,
                    // since && stops early for the colours.
                    const float v = (c == 0 && byte(rng) < 16) ? 0.0f : unit(rng);
                    std::memcpy(p + 4 * c, &v, 4);
                } else if (depth == 16) {
                    const uint16_t v = uint16_t((c == 0 && byte(rng) < 16) ? 0 : word(rng));
                    std::memcpy(p + 2 * c, &v, 2);
                } else {
                    p[c] = uint8_t(byte(rng));
                }
            }
        }
    }
    return image;
}

Channel RandomIds(uint32_t channelType, uint32_t dataType, int32_t width, int32_t height,
                  int32_t maxId, uint32_t seed) {
    Channel channel = refhost::MakeChannel(channelType, dataType, width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> id(0, maxId);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            refhost::SetSample(channel, x, y, id(rng));
        }
    }
    return channel;
}

// Copies the channel and then lays its values out anew: value x of a row moves from x * valueBytes
// to x * dimension * valueBytes.
Channel Strided(const Channel& packed, int32_t dimension, int32_t padding) {
    Channel out = packed;
    const int32_t valueBytes = refhost::BytesPerValue(packed.dataType);
    out.dimension = dimension;
    // For example, 4 samples of 3 two-byte values with 6 bytes of padding make rows of 4 * 3 * 2 +
    // 6 = 30 bytes.
    out.rowBytes = packed.width * dimension * valueBytes + padding;
    // The gaps are filled with a non-zero pattern, so a reader that ignores dimension or rowBytes
    // picks up 0xA5 bytes instead of a harmless zero.
    out.bytes.assign(size_t(out.rowBytes) * size_t(packed.height), 0xA5);
    for (int32_t y = 0; y < packed.height; ++y) {
        for (int32_t x = 0; x < packed.width; ++x) {
            std::memcpy(out.bytes.data() + size_t(y) * size_t(out.rowBytes) +
                            size_t(x) * size_t(dimension * valueBytes),
                        packed.bytes.data() + size_t(y) * size_t(packed.rowBytes) +
                            size_t(x) * size_t(valueBytes),
                        size_t(valueBytes));
        }
    }
    return out;
}

Channel RandomCoverage(int32_t width, int32_t height, uint32_t seed) {
    Channel channel = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, width, height);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> cov(0.0f, 1.25f);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            refhost::SetSample(channel, x, y, cov(rng));
        }
    }
    return channel;
}

// Alpha is the first component, so the pixel's own address is enough. Narrower values are widened
// with zeros above them.
uint32_t AlphaBits(const Image& image, int32_t x, int32_t y) {
    const unsigned char* p = image.row(y) + int64_t(x) * refhost::BytesPerPixel(image.depth());
    switch (image.depth()) {
    case 32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default:
        return *p;
    }
}

// Bits above the depth's component size are dropped: at depth 16 just the low 16 bits are stored,
// at depth 8 the low 8.
void SetAlphaBits(Image& image, int32_t x, int32_t y, uint32_t bits) {
    unsigned char* p = image.row(y) + int64_t(x) * refhost::BytesPerPixel(image.depth());
    switch (image.depth()) {
    case 32:
        std::memcpy(p, &bits, 4);
        break;
    case 16: {
        const uint16_t v = uint16_t(bits);
        std::memcpy(p, &v, 2);
        break;
    }
    default:
        *p = uint8_t(bits);
        break;
    }
}

namespace {

// Compares bytes and not numbers, so at depth 32 a 0.0 and a -0.0 differ, while two NaNs with the
// same bits are equal. Images of different size or depth are unequal without a look at their
// pixels.
bool SameBytes(const Image& a, const Image& b, bool colourOnly) {
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
        return false;
    }
    const int32_t bpp = refhost::BytesPerPixel(a.depth());
    // Alpha is one of four equal components at the front: a 16-bit pixel has 8 bytes, of which the
    // colour comparison skips 2 and compares 6.
    const int32_t alphaBytes = bpp / 4;
    for (int32_t y = 0; y < a.height(); ++y) {
        for (int32_t x = 0; x < a.width(); ++x) {
            const int32_t skip = colourOnly ? alphaBytes : 0;
            if (std::memcmp(a.row(y) + x * bpp + skip, b.row(y) + x * bpp + skip,
                            size_t(bpp - skip)) != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool SameColour(const Image& a, const Image& b) {
    return SameBytes(a, b, true);
}

bool SameImage(const Image& a, const Image& b) {
    return SameBytes(a, b, false);
}

std::optional<double> LiteralSample(const Channel* channel, int64_t c, int64_t r,
                                    uint32_t dataType) {
    // The range is checked on the 64-bit coordinates, before they are narrowed for GetSample, so a
    // large offset cannot wrap round into the channel.
    if (channel == nullptr || channel->dataType != dataType || channel->bytes.empty() || c < 0 ||
        c >= channel->width || r < 0 || r >= channel->height) {
        return std::nullopt;
    }
    return refhost::GetSample(*channel, int32_t(c), int32_t(r));
}

namespace {

// Material IDs are expected as 8-bit and object IDs as 16-bit values. A channel of the other type
// yields no sample at all in LiteralSample, so it counts as missing data.
uint32_t IdDataType(const Controls& controls) {
    return controls.channel == effect_controls::ChooseMaterial ? DataTypeU8 : DataTypeU16;
}

bool HasId(const Channel* ids, int64_t c, int64_t r, const Controls& controls) {
    const std::optional<double> v = LiteralSample(ids, c, r, IdDataType(controls));
    // Both sides are cut to 16 bits before they are compared, so a control value of 65537 would
    // match sample 1.
    return v && uint16_t(*v) == uint16_t(controls.id);
}

} // namespace

Image ExpectedMatte(const Image& layer, const Channel* ids, const Controls& controls,
                    int32_t originX, int32_t originY) {
    Image out(layer.width(), layer.height(), layer.depth());
    for (int32_t y = 0; y < layer.height(); ++y) {
        // Copied row by row and by pixel width, so neither image's row stride matters.
        std::memcpy(out.row(y), layer.row(y),
                    size_t(layer.width()) * size_t(refhost::BytesPerPixel(layer.depth())));
    }
    if (ids == nullptr) {
        return out;
    }
    for (int32_t y = 0; y < layer.height(); ++y) {
        for (int32_t x = 0; x < layer.width(); ++x) {
            // The origin is the layer position of the channel's first sample: with origin (2, 1),
            // layer pixel (5, 4) reads sample (3, 3). Pixels left of or above the origin get
            // negative coordinates and so no sample.
            const int64_t c = int64_t(x) - originX;
            const int64_t r = int64_t(y) - originY;
            const std::optional<double> v = LiteralSample(ids, c, r, IdDataType(controls));
            const bool equal = v && uint16_t(*v) == uint16_t(controls.id);
            // A pixel without a sample is cleared in both modes: inverting swaps the matching and
            // the other IDs, but does not bring back pixels whose ID is unknown.
            const bool clear = !v || (controls.invert ? equal : !equal);
            if (clear) {
                SetAlphaBits(out, x, y, 0);
            }
        }
    }
    return out;
}

uint32_t ExpectedWeight(int32_t depth, uint32_t alphaBits, float coverage) {
    if (depth == 32) {
        float a;
        std::memcpy(&a, &alphaBits, 4);
        // Adding positive zero turns a product of -0.0 into +0.0, so that its bits are 0 and not
        // 0x80000000.
        const float v = a * coverage + 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    }
    const float max = depth == 16 ? 65535.0f : 255.0f;
    // 8 bits round to the nearest value and 16 bits cut the fraction off: 101 * 0.5 becomes 51 at
    // depth 8 and 50 at depth 16.
    const float v = float(alphaBits) * coverage + (depth == 16 ? 0.0f : 0.5f);
    // NaN, negative and too large values are dealt with before the final cast, because converting
    // a float outside the target's range is undefined.
    if (std::isnan(v) || v < 0.0f) {
        return 0;
    }
    if (v >= max) {
        return uint32_t(max);
    }
    return uint32_t(v);
}

void ApplyExpectedCoverage(Image& image, const Channel* ids, const Channel* coverage,
                           const Controls& controls, int32_t originX, int32_t originY) {
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const int64_t c = int64_t(x) - originX;
            const int64_t r = int64_t(y) - originY;
            const std::optional<double> cov = LiteralSample(coverage, c, r, DataTypeF32);
            // The chosen ID may also lie in one of the four direct neighbours, though not the
            // diagonal ones. A border pixel that carries another ID is therefore weighted too.
            const bool found = HasId(ids, c, r, controls) || HasId(ids, c, r - 1, controls) ||
                               HasId(ids, c, r + 1, controls) || HasId(ids, c - 1, r, controls) ||
                               HasId(ids, c + 1, r, controls);
            const uint32_t a = AlphaBits(image, x, y);
            // At depth 32 the sign bit is masked off so that -0.0 counts as zero. A zero alpha is
            // left as it is, and so is one without a coverage sample.
            const bool notZero = image.depth() == 32 ? (a & 0x7FFFFFFFu) != 0 : a != 0;
            if (notZero && cov && found) {
                SetAlphaBits(image, x, y, ExpectedWeight(image.depth(), a, float(*cov)));
            }
        }
    }
}

void RenderTest::SetUp() {
    HostTest::SetUp();
    // A fatal assertion inside StartEffect leaves just that function; the wrapper makes this
    // set-up stop as well.
    ASSERT_NO_FATAL_FAILURE(StartEffect());
    ASSERT_NE(host().params.find(5), nullptr) << "the effect declares five controls";
}

void RenderTest::setControls(const Controls& controls) {
    using namespace effect_controls;
    host().params.setInt(AuxChannel, controls.channel);
    host().params.setInt(IdSelection, controls.id);
    host().params.setFloat(Feather, controls.feather);
    host().params.setInt(Invert, controls.invert ? 1 : 0);
    host().params.setInt(UseCoverage, controls.coverage ? 1 : 0);
}

void RenderTest::addChannel(Channel channel) {
    host().channels.add(std::move(channel));
}

// An index that was not added throws from at(), and so does a negative one, which becomes a huge
// size_t.
const Channel* RenderTest::channel(int index) {
    return &host().channels.channels().at(size_t(index));
}

void RenderTest::expectBalanced() {
    EXPECT_EQ(host().imbalance(), "");
}

// Renders at the layer's own depth. Pass the same origin here and to the functions that compute
// the expected image, or the two are shifted against each other.
HostErr RenderTest::render(const Image& layer, Image& output, int32_t originX, int32_t originY) {
    refhost::FrameSettings settings;
    settings.depth = layer.depth();
    settings.sourceOriginX = originX;
    settings.sourceOriginY = originY;
    return host().renderFrame(layer, settings, output);
}

} // namespace render_test
