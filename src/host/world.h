// Image buffers and the world suite.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_types.h"

extern "C" {

// An image buffer. Pixels are four components, alpha first (A, R, G, B), of 8-bit or 16-bit
// unsigned integers or 32-bit floats; the pixel format (below) tells which. The integer maxima are
// 255 at 8 bits and 32768 at 16 bits.
struct EffectWorld {
    void* data;           // first pixel of the top row
    int32_t rowBytes;     // bytes from the start of one row to the start of the next
    int32_t width;        // pixels
    int32_t height;       // pixels
    int32_t originX;      // position of this buffer's pixel (0, 0) in the layer, at the current
    int32_t originY;      //   downsampling
    uint32_t pixelFormat; // the host's: answered by GetPixelFormat
    void* hostPrivate;    // the host's
};

// Pixel-format codes. Their four bytes, least significant first, spell the name.
inline constexpr uint32_t PixelFormatArgb32 = 0x62677261;     // 8 bits per component
inline constexpr uint32_t PixelFormatArgb64 = 0x36317A71;     // 16 bits per component ("qz16")
inline constexpr uint32_t PixelFormatArgb128 = 0x32337A71;    // 32-bit float ("qz32")
inline constexpr uint32_t PixelFormatArgb64Alt = 0x61444340;  // 16 bits, another host layout name
inline constexpr uint32_t PixelFormatArgb128Alt = 0x41444340; // 32-bit float, another name

// One pixel at each depth, in memory order.
struct Pixel8 {
    uint8_t alpha, red, green, blue;
};
struct Pixel16 {
    uint16_t alpha, red, green, blue;
};
struct PixelF32 {
    float alpha, red, green, blue;
};

inline constexpr int32_t WorldMax8 = 255;
inline constexpr int32_t WorldMax16 = 32768;

inline constexpr const char* WorldSuiteName = "PF World Suite";
inline constexpr int32_t WorldSuiteVersion2 = 2;

// "PF World Suite" version 2, in table order.
struct WorldSuite2 {
    // A new buffer of the given size and pixel format, cleared to transparent black.
    HostErr (*NewWorld)(HostEffectRef effectRef, int32_t width, int32_t height,
                        uint32_t pixelFormat, EffectWorld* world);
    // Frees a buffer made by NewWorld.
    HostErr (*DisposeWorld)(HostEffectRef effectRef, EffectWorld* world);
    // The pixel-format code of a buffer.
    HostErr (*GetPixelFormat)(const EffectWorld* world, uint32_t* pixelFormat);
};

} // extern "C"

static_assert(sizeof(Pixel8) == 4 && sizeof(Pixel16) == 8 && sizeof(PixelF32) == 16);
static_assert(offsetof(EffectWorld, rowBytes) == 8 && offsetof(EffectWorld, originY) == 24);
static_assert(sizeof(EffectWorld) == 40);
static_assert(offsetof(WorldSuite2, GetPixelFormat) == 2 * sizeof(void*));
