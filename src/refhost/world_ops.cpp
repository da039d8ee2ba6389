#include "refhost/world_ops.h"

#include <algorithm>
#include <cstring>

#include "refhost/image.h"
#include "refhost/memory_blocks.h"

namespace refhost {
namespace {

// Parts of a block shared out over threads start at multiples of this many bytes: whole cache
// lines, and whole periods of a fill's 16-byte pattern.
constexpr int64_t PartGrain = 4096;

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
    const int64_t rows = ys.end - ys.begin;
    const bool zero = colour == nullptr;
    // The pixel repeated over 16 bytes (a pixel is 4, 8 or 16 bytes).
    unsigned char pattern[16] = {};
    if (!zero) {
        EncodeColour(*colour, depth, pattern);
        for (int32_t k = bpp; k < 16; ++k) {
            pattern[k] = pattern[k % bpp];
        }
    }
    const size_t total = rowLength * size_t(rows);
    const bool stream = StreamsBytes(total);
    const auto fill = [&](unsigned char* p, size_t bytes) {
        if (zero && !stream) {
            std::memset(p, 0, bytes);
        } else {
            FillPattern(p, bytes, pattern, stream);
        }
    };
    const unsigned threads = MemoryPassThreads(total);
    if (rowLength == size_t(world.rowBytes)) {
        // Whole rows without padding: one block, shared out in parts of whole pattern periods.
        unsigned char* block = PixelAt(world, xs.begin, ys.begin, bpp);
        ForEachPart(int64_t(total), PartGrain, threads, [&](int64_t begin, int64_t end) {
            fill(block + begin, size_t(end - begin));
            StreamingDone();
        });
        return ErrNone;
    }
    ForEachPart(rows, 1, threads, [&](int64_t begin, int64_t end) {
        for (int64_t y = ys.begin + begin; y < ys.begin + end; ++y) {
            fill(PixelAt(world, xs.begin, y, bpp), rowLength);
        }
        StreamingDone();
    });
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
    const bool same = src.data == dst.data;
    const int64_t rows = js.end - js.begin;
    if (!same) {
        const size_t total = rowLength * size_t(rows);
        const bool stream = StreamsBytes(total);
        const unsigned threads = MemoryPassThreads(total);
        if (rowLength == size_t(src.rowBytes) && rowLength == size_t(dst.rowBytes)) {
            // Whole rows without padding on both sides: one block.
            unsigned char* to = PixelAt(dst, dstRect.left + is.begin, dstRect.top + js.begin, bpp);
            const unsigned char* from =
                PixelAt(src, srcRect.left + is.begin, srcRect.top + js.begin, bpp);
            ForEachPart(int64_t(total), PartGrain, threads, [&](int64_t begin, int64_t end) {
                CopyBytes(to + begin, from + begin, size_t(end - begin), stream);
                StreamingDone();
            });
            return ErrNone;
        }
        ForEachPart(rows, 1, threads, [&](int64_t begin, int64_t end) {
            for (int64_t j = js.begin + begin; j < js.begin + end; ++j) {
                CopyBytes(PixelAt(dst, dstRect.left + is.begin, dstRect.top + j, bpp),
                          PixelAt(src, srcRect.left + is.begin, srcRect.top + j, bpp), rowLength,
                          stream);
            }
            StreamingDone();
        });
        return ErrNone;
    }
    // Within one buffer, on the calling thread: rows go bottom-up when the destination lies below
    // the source, so that no row is overwritten before it is read.
    const bool upward = dstRect.top > srcRect.top;
    for (int64_t n = 0; n < rows; ++n) {
        const int64_t j = upward ? js.end - 1 - n : js.begin + n;
        const unsigned char* from = PixelAt(src, srcRect.left + is.begin, srcRect.top + j, bpp);
        unsigned char* to = PixelAt(dst, dstRect.left + is.begin, dstRect.top + j, bpp);
        std::memmove(to, from, rowLength);
    }
    return ErrNone;
}

} // namespace refhost
