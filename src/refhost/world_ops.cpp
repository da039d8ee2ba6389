#include "refhost/world_ops.h"

#include <algorithm>
#include <cstring>

#include "refhost/image.h"

namespace refhost {
namespace {

// A span [begin, end) in 64-bit arithmetic, so that no rectangle's corner can overflow.
struct Span {
    int64_t begin;
    int64_t end;
    bool empty() const { return begin >= end; }
};

Span Clip(int64_t begin, int64_t end, int64_t size) {
    return {std::max<int64_t>(begin, 0), std::min<int64_t>(end, size)};
}

unsigned char* PixelAt(const EffectWorld& world, int64_t x, int64_t y, int32_t bytesPerPixel) {
    return static_cast<unsigned char*>(world.data) + y * world.rowBytes + x * bytesPerPixel;
}

// One pixel of `colour` at a depth, in memory order.
void EncodeColour(const Pixel8& colour, int32_t depth, unsigned char* pixel) {
    const uint8_t c[4] = {colour.alpha, colour.red, colour.green, colour.blue};
    for (int i = 0; i < 4; ++i) {
        if (depth == 32) {
            const float v = float(c[i]) / float(WorldMax8);
            std::memcpy(pixel + 4 * i, &v, 4);
        } else if (depth == 16) {
            const uint16_t v = uint16_t((uint32_t(c[i]) * WorldMax16 + WorldMax8 / 2) / WorldMax8);
            std::memcpy(pixel + 2 * i, &v, 2);
        } else {
            pixel[i] = c[i];
        }
    }
}

} // namespace

HostErr FillWorld(EffectWorld& world, const Pixel8* colour, const HostRect& rect) {
    const int32_t depth = DepthOfPixelFormat(world.pixelFormat);
    if (depth == 0) {
        return HostErrBadCallbackParam;
    }
    const Span xs = Clip(rect.left, rect.right, world.width);
    const Span ys = Clip(rect.top, rect.bottom, world.height);
    if (xs.empty() || ys.empty() || world.data == nullptr) {
        return ErrNone;
    }
    const int32_t bpp = BytesPerPixel(depth);
    const size_t rowLength = size_t(xs.end - xs.begin) * size_t(bpp);
    if (colour == nullptr) {
        if (rowLength == size_t(world.rowBytes)) {
            // Whole rows without padding: one block, which the library writes with streaming
            // stores.
            std::memset(PixelAt(world, xs.begin, ys.begin, bpp), 0,
                        rowLength * size_t(ys.end - ys.begin));
            return ErrNone;
        }
        for (int64_t y = ys.begin; y < ys.end; ++y) {
            std::memset(PixelAt(world, xs.begin, y, bpp), 0, rowLength);
        }
        return ErrNone;
    }
    unsigned char pixel[16];
    EncodeColour(*colour, depth, pixel);
    for (int64_t y = ys.begin; y < ys.end; ++y) {
        unsigned char* p = PixelAt(world, xs.begin, y, bpp);
        for (int64_t x = xs.begin; x < xs.end; ++x, p += bpp) {
            std::memcpy(p, pixel, size_t(bpp));
        }
    }
    return ErrNone;
}

HostErr CopyWorld(const EffectWorld& src, EffectWorld& dst, const HostRect& srcRect,
                  const HostRect& dstRect) {
    const int32_t depth = DepthOfPixelFormat(src.pixelFormat);
    if (depth == 0 || depth != DepthOfPixelFormat(dst.pixelFormat)) {
        return HostErrBadCallbackParam;
    }
    const int64_t width = int64_t(srcRect.right) - srcRect.left;
    const int64_t height = int64_t(srcRect.bottom) - srcRect.top;
    if (width != int64_t(dstRect.right) - dstRect.left ||
        height != int64_t(dstRect.bottom) - dstRect.top) {
        return HostErrBadCallbackParam;
    }
    // Offsets i into the rectangles for which both pixels lie inside their buffers.
    const Span is = {std::max<int64_t>({0, -int64_t(srcRect.left), -int64_t(dstRect.left)}),
                     std::min<int64_t>({width, int64_t(src.width) - srcRect.left,
                                        int64_t(dst.width) - dstRect.left})};
    const Span js = {std::max<int64_t>({0, -int64_t(srcRect.top), -int64_t(dstRect.top)}),
                     std::min<int64_t>({height, int64_t(src.height) - srcRect.top,
                                        int64_t(dst.height) - dstRect.top})};
    if (is.empty() || js.empty() || src.data == nullptr || dst.data == nullptr) {
        return ErrNone;
    }
    const int32_t bpp = BytesPerPixel(depth);
    const size_t rowLength = size_t(is.end - is.begin) * size_t(bpp);
    // Within one buffer, rows go bottom-up when the destination lies below the source, so that
    // no row is overwritten before it is read.
    const bool same = src.data == dst.data;
    if (!same && rowLength == size_t(src.rowBytes) && rowLength == size_t(dst.rowBytes)) {
        // Whole rows without padding on both sides: one block.
        std::memcpy(PixelAt(dst, dstRect.left + is.begin, dstRect.top + js.begin, bpp),
                    PixelAt(src, srcRect.left + is.begin, srcRect.top + js.begin, bpp),
                    rowLength * size_t(js.end - js.begin));
        return ErrNone;
    }
    const bool upward = same && dstRect.top > srcRect.top;
    for (int64_t n = 0; n < js.end - js.begin; ++n) {
        const int64_t j = upward ? js.end - 1 - n : js.begin + n;
        const unsigned char* from = PixelAt(src, srcRect.left + is.begin, srcRect.top + j, bpp);
        unsigned char* to = PixelAt(dst, dstRect.left + is.begin, dstRect.top + j, bpp);
        if (same) {
            std::memmove(to, from, rowLength);
        } else {
            std::memcpy(to, from, rowLength);
        }
    }
    return ErrNone;
}

} // namespace refhost
