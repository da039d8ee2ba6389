#include "zarnith-host/viewer/rgba8_frame.h"

#include <algorithm>
#include <cstdint>

#include "host/world.h"
#include "layerio/parallel_rows.h"

namespace zarnith_host::viewer {
namespace {

// Not a number and below 0 give 0, as in the PNG writer; written without branches, so that the
// row loop vectorises.
inline unsigned char Byte(float v) {
    const float clamped = std::min(v > 0.0f ? v : 0.0f, 1.0f);
    return static_cast<unsigned char>(clamped * 255.0f + 0.5f);
}
inline unsigned char Byte(uint8_t v) {
    return v;
}
// 16-bit worlds hold 0..WorldMax16.
inline unsigned char Byte(uint16_t v) {
    const uint32_t clamped = std::min<uint32_t>(v, uint32_t(WorldMax16));
    return static_cast<unsigned char>((clamped * 255u + uint32_t(WorldMax16) / 2) /
                                      uint32_t(WorldMax16));
}

template <typename Pixel>
void PackRows(const refhost::Image& world, std::vector<unsigned char>& out) {
    const int32_t width = world.width();
    layerio::ForEachRowBlock(world.height(), width, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const Pixel* in = world.pixels<Pixel>(y);
            unsigned char* o = out.data() + size_t(y) * size_t(width) * 4;
            for (int32_t x = 0; x < width; ++x) {
                o[4 * x + 0] = Byte(in[x].red);
                o[4 * x + 1] = Byte(in[x].green);
                o[4 * x + 2] = Byte(in[x].blue);
                o[4 * x + 3] = Byte(in[x].alpha);
            }
        }
    });
}

} // namespace

std::vector<unsigned char> ToRgba8(const refhost::Image& world) {
    std::vector<unsigned char> out(size_t(std::max(world.width(), 0)) *
                                   size_t(std::max(world.height(), 0)) * 4);
    if (out.empty()) {
        return out;
    }
    switch (world.depth()) {
    case 8:
        PackRows<Pixel8>(world, out);
        break;
    case 16:
        PackRows<Pixel16>(world, out);
        break;
    default:
        PackRows<PixelF32>(world, out);
        break;
    }
    return out;
}

} // namespace zarnith_host::viewer
