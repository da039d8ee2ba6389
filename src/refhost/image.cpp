/*
 * Backs an image with a single zeroed, row-padded allocation and reads or writes components as
 * floats whatever the stored depth. The constructor describes that allocation in the EffectWorld,
 * so the accessors here use the same pointer and stride as whoever is handed the world. Depth
 * selects both the pixel size and the accessor branch, and those two choices must stay in step.
 */
#include "refhost/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace refhost {

int32_t PixelFormatForDepth(int32_t depth) {
    switch (depth) {
    case 8:
        return int32_t(PixelFormatArgb32);
    case 16:
        return int32_t(PixelFormatArgb64);
    case 32:
        return int32_t(PixelFormatArgb128);
    default:
        // Zero marks an unsupported depth; renderFrame tests for it before it allocates anything.
        return 0;
    }
}

int32_t DepthOfPixelFormat(uint32_t pixelFormat) {
    switch (pixelFormat) {
    case PixelFormatArgb32:
        return 8;
    case PixelFormatArgb64:
    case PixelFormatArgb64Alt:
        return 16;
    case PixelFormatArgb128:
    case PixelFormatArgb128Alt:
        return 32;
    default:
        return 0;
    }
}

int32_t BytesPerPixel(int32_t depth) {
    return depth == 32 ? 16 : depth == 16 ? 8 : 4;
}

namespace {

// 0..1 to 0..max, rounded; NaN and values below 0 give 0.
uint32_t Quantize(float value, int32_t max) {
    // The negated test also catches NaN, for which every comparison is false; converting NaN to an
    // integer would be undefined.
    if (!(value > 0.0f)) {
        return 0;
    }
    return uint32_t(std::min(value, 1.0f) * float(max) + 0.5f);
}

} // namespace

Image::Image(int32_t width, int32_t height, int32_t depth, int32_t extraRowBytes) : depth_(depth) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int64_t packed = int64_t(width) * BytesPerPixel(depth);
    // For example, 17 pixels at depth 8 pack into 68 bytes and take a 128-byte row.
    const int64_t rowBytes = (packed + 63) / 64 * 64 + std::max(extraRowBytes, 0);
    const size_t total = size_t(rowBytes) * size_t(height);
    // A zero-sized image still gets one byte, so empty() is true for images without storage, not
    // for those without pixels.
    storage_.reset(static_cast<unsigned char*>(std::calloc(total == 0 ? 1 : total, 1)));
    if (storage_ == nullptr) {
        throw std::bad_alloc();
    }
    world_.data = storage_.get();
    world_.rowBytes = int32_t(rowBytes);
    world_.width = width;
    world_.height = height;
    world_.pixelFormat = uint32_t(PixelFormatForDepth(depth));
}

void Image::Free::operator()(unsigned char* p) const {
    std::free(p);
}

float Image::component(int32_t x, int32_t y, int c) const {
    const unsigned char* p = row(y) + ptrdiff_t(x) * BytesPerPixel(depth_);
    switch (depth_) {
    case 32: {
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        return v;
    }
    case 16: {
        uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        return float(v) / float(WorldMax16);
    }
    default:
        return float(p[c]) / float(WorldMax8);
    }
}

void Image::setComponent(int32_t x, int32_t y, int c, float value) {
    unsigned char* p = row(y) + ptrdiff_t(x) * BytesPerPixel(depth_);
    switch (depth_) {
    case 32:
        // Float components are stored unclamped, so values outside 0..1 survive, unlike at the
        // integer depths.
        std::memcpy(p + 4 * c, &value, 4);
        break;
    case 16: {
        const uint16_t v = uint16_t(Quantize(value, WorldMax16));
        std::memcpy(p + 2 * c, &v, 2);
        break;
    }
    default:
        p[c] = uint8_t(Quantize(value, WorldMax8));
        break;
    }
}

} // namespace refhost
