/*
 * Finds a layer's channels by type and converts its colour: from premultiplied to straight, and
 * from float to the pixel depth of a host world. The conversions hand blocks of rows to
 * ForEachRowBlock, and no row depends on another, so the blocks may run in any order.
 */
#include "layerio/layer.h"

#include <algorithm>
#include <cstring>

#include "layerio/parallel_rows.h"

namespace layerio {
namespace {

// Not-a-number fails the comparison and gives 0. The clamp comes before the cast so that the
// result stays within 0..max, and adding 0.5 rounds: with max 255, 0.5 becomes 128 and 7.0 becomes
// 255.
template <typename T> T Quantize(float v, float max) {
    return v > 0.0f ? T(std::min(v, 1.0f) * max + 0.5f) : T(0);
}

template <typename Pixel, typename T>
void ConvertRows(const refhost::Image& from, refhost::Image& to, float max, int32_t y0,
                 int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        const PixelF32* in = from.pixels<PixelF32>(y);
        Pixel* out = to.pixels<Pixel>(y);
        for (int32_t x = 0; x < from.width(); ++x) {
            out[x] = {Quantize<T>(in[x].alpha, max), Quantize<T>(in[x].red, max),
                      Quantize<T>(in[x].green, max), Quantize<T>(in[x].blue, max)};
        }
    }
}

} // namespace

// The first channel of that type, or nullptr. The pointer is good only until `channels` changes.
const refhost::Channel* Layer::find(uint32_t channelType) const {
    for (const refhost::Channel& c : channels) {
        if (c.channelType == channelType) {
            return &c;
        }
    }
    return nullptr;
}

void Unpremultiply(refhost::Image& colour) {
    ForEachRowBlock(colour.height(), colour.width(), [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            PixelF32* p = colour.pixels<PixelF32>(y);
            for (int32_t x = 0; x < colour.width(); ++x) {
                // Red 0.25 at alpha 0.5 becomes 0.5; dividing by 1 leaves the pixel unchanged.
                const float a = p[x].alpha > 0.0f ? p[x].alpha : 1.0f;
                p[x].red /= a;
                p[x].green /= a;
                p[x].blue /= a;
            }
        }
    });
}

refhost::Image ConvertToDepth(const refhost::Image& colour, int32_t depth) {
    refhost::Image out;
    ConvertToDepth(colour, depth, out);
    return out;
}

void ConvertToDepth(const refhost::Image& colour, int32_t depth, refhost::Image& out) {
    // A caller converting many frames of one size allocates once; any mismatch replaces the buffer
    // and its old pixels.
    if (out.empty() || out.width() != colour.width() || out.height() != colour.height() ||
        out.depth() != depth) {
        out = refhost::Image(colour.width(), colour.height(), depth);
    }
    ForEachRowBlock(colour.height(), colour.width(), [&](int32_t y0, int32_t y1) {
        switch (depth) {
        case 32:
            for (int32_t y = y0; y < y1; ++y) {
                // Copied row by row, so the two images need not have the same row stride.
                std::memcpy(out.row(y), colour.row(y), size_t(colour.width()) * sizeof(PixelF32));
            }
            break;
        case 16:
            ConvertRows<Pixel16, uint16_t>(colour, out, float(WorldMax16), y0, y1);
            break;
        default:
            ConvertRows<Pixel8, uint8_t>(colour, out, float(WorldMax8), y0, y1);
            break;
        }
    });
}

} // namespace layerio
