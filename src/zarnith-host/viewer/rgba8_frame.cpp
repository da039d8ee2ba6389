#include "zarnith-host/viewer/rgba8_frame.h"

#include <algorithm>
#include <cstdint>

#include "host/world.h"

namespace zarnith_host::viewer {
namespace {

inline unsigned char Byte(float v) {
    return v > 0.0f ? static_cast<unsigned char>(std::min(v, 1.0f) * 255.0f + 0.5f) : 0;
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
    unsigned char* o = out.data();
    for (int32_t y = 0; y < world.height(); ++y) {
        const Pixel* in = world.pixels<Pixel>(y);
        for (int32_t x = 0; x < width; ++x) {
            o[0] = Byte(in[x].red);
            o[1] = Byte(in[x].green);
            o[2] = Byte(in[x].blue);
            o[3] = Byte(in[x].alpha);
            o += 4;
        }
    }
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
