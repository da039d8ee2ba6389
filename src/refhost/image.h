// An image buffer owned by the host: an EffectWorld with its pixel storage.
#pragma once

#include <cstdint>
#include <memory>

#include "host/world.h"

namespace refhost {

// Bits per component: 8, 16 or 32 (float).
int32_t PixelFormatForDepth(int32_t depth);
// 8, 16 or 32 for a pixel-format code; 0 for an unknown one.
int32_t DepthOfPixelFormat(uint32_t pixelFormat);
int32_t BytesPerPixel(int32_t depth);

class Image {
public:
    Image() = default;
    // A transparent-black image. Rows are padded to a multiple of 64 bytes plus `extraRowBytes`.
    Image(int32_t width, int32_t height, int32_t depth, int32_t extraRowBytes = 0);

    int32_t width() const { return world_.width; }
    int32_t height() const { return world_.height; }
    int32_t depth() const { return depth_; }
    bool empty() const { return storage_ == nullptr; }

    EffectWorld* world() { return &world_; }
    const EffectWorld* world() const { return &world_; }

    unsigned char* row(int32_t y) {
        return static_cast<unsigned char*>(world_.data) + ptrdiff_t(y) * world_.rowBytes;
    }
    const unsigned char* row(int32_t y) const {
        return static_cast<const unsigned char*>(world_.data) + ptrdiff_t(y) * world_.rowBytes;
    }
    template <typename Pixel> Pixel* pixels(int32_t y) { return reinterpret_cast<Pixel*>(row(y)); }
    template <typename Pixel> const Pixel* pixels(int32_t y) const {
        return reinterpret_cast<const Pixel*>(row(y));
    }

    // Component c (0 alpha, 1 red, 2 green, 3 blue) of pixel (x, y), scaled to 0..1.
    float component(int32_t x, int32_t y, int c) const;
    void setComponent(int32_t x, int32_t y, int c, float value);

private:
    // Zeroed storage from calloc: a large block comes straight from the system as untouched zero
    // pages, so that a buffer the fill is about to write costs no pass of zeroing first.
    struct Free {
        void operator()(unsigned char* p) const;
    };
    int32_t depth_ = 0;
    std::unique_ptr<unsigned char, Free> storage_;
    EffectWorld world_{};
};

} // namespace refhost
