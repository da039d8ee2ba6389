/*
 * Packs a whole world into one RGBA buffer. ToRgba8 sizes the buffer and picks the pixel type from
 * the depth; PackRows then fills it in blocks of rows, each block writing its own rows alone, so
 * blocks need no lock between them.
 */
#include "zarnith-host/viewer/rgba8_frame.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "host/world.h"
#include "layerio/parallel_rows.h"

namespace zarnith_host::viewer {
namespace {

template <typename Pixel>
void PackRows(const refhost::Image& world, const DisplayTransform* display,
              std::vector<unsigned char>& out) {
    const int32_t width = world.width();
    layerio::ForEachRowBlock(world.height(), width, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const Pixel* in = world.pixels<Pixel>(y);
            // Widened before multiplying, so a large world can't overflow 32 bits. Row 2 of a
            // world 100 wide starts at byte 800.
            unsigned char* o = out.data() + size_t(y) * size_t(width) * 4;
            // Decided at compile time, because encodeRow is given float pixels; integer worlds
            // ignore display.
            if constexpr (std::is_same_v<Pixel, PixelF32>) {
                if (display != nullptr) {
                    display->encodeRow(in, width, o);
                    continue;
                }
            }
            for (int32_t x = 0; x < width; ++x) {
                o[4 * x + 0] = ComponentByte(in[x].red);
                o[4 * x + 1] = ComponentByte(in[x].green);
                o[4 * x + 2] = ComponentByte(in[x].blue);
                o[4 * x + 3] = ComponentByte(in[x].alpha);
            }
        }
    });
}

} // namespace

std::vector<unsigned char> ToRgba8(const refhost::Image& world, const DisplayTransform* display) {
    // Negative sides become 0 first, since size_t would turn them into huge counts.
    std::vector<unsigned char> out(size_t(std::max(world.width(), 0)) *
                                   size_t(std::max(world.height(), 0)) * 4);
    if (out.empty()) {
        return out;
    }
    switch (world.depth()) {
    case 8:
        PackRows<Pixel8>(world, display, out);
        break;
    case 16:
        PackRows<Pixel16>(world, display, out);
        break;
    default:
        PackRows<PixelF32>(world, display, out);
        break;
    }
    return out;
}

} // namespace zarnith_host::viewer
