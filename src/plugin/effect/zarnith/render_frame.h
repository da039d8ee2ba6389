// The state of one frame, shared by the render core and its passes, and the alpha component of the
// three pixel layouts as the passes address it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "zarnith/depth_probe.h"
#include "zarnith/frame_controls.h"

namespace zarnith {

struct RenderFrame {
    const HostInput* in = nullptr;
    HostOutput* out = nullptr;
    EffectWorld* output = nullptr;
    OutputDepth depth = OutputDepth::Bits8;
    // The pixels the passes visit: columns [0, width) and rows [0, height), the part that the
    // input world and the output world both have. Each pass reports every one of the rows, even
    // when there is no column; only a height of 0 leaves a pass without progress.
    int32_t width = 0;
    int32_t height = 0;
    FrameControls controls{};
    // The total passed with every progress call of the frame: layerHeight times the number of
    // passes that run (the matte pass, and the coverage and feather passes when switched on).
    int32_t progressTotal = 0;
    const ChannelSuite1* channels = nullptr;
    ChannelRef idRef{};
    ChannelDesc idDesc{};
    ChannelChunk idChunk{};
};

// The host's 32-bit arithmetic on progress values: two's complement, wrapping instead of
// overflowing for a layer height near the top of the 32-bit range.
inline int32_t WrappingAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t WrappingMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}

// Alpha components are handled as unsigned integers of their width: uint8_t at depth 8, uint16_t
// at depth 16, and at depth 32 the bits of the float as uint32_t, so that clearing and keeping are
// masks and a kept float (NaN included) is left bit for bit.
template <typename Alpha> inline constexpr int32_t PixelBytes = int32_t(4 * sizeof(Alpha));

// The word through which a pass reads and writes a pixel's alpha: at depth 8 the whole pixel, at
// depth 16 alpha and red, at depth 32 the alpha float's bits. Alpha, first in memory, is the low
// bits of the word on the little-endian targets. Moving whole 32-bit words vectorises far better
// than scattered 8-bit or 16-bit components; the colour bits go back as they were read.
template <typename Alpha> struct AlphaWord;
template <> struct AlphaWord<uint8_t> { using Word = uint32_t; };
// Alpha and red: 32-bit lanes, which convert to float in one instruction.
template <> struct AlphaWord<uint16_t> { using Word = uint32_t; };
template <> struct AlphaWord<uint32_t> { using Word = uint32_t; };
static_assert(std::endian::native == std::endian::little, "alpha is the low bits of a pixel");

template <typename Alpha> using WordOf = typename AlphaWord<Alpha>::Word;
// The alpha bits of a word.
template <typename Alpha> inline constexpr WordOf<Alpha> AlphaBitsMask = Alpha(~Alpha(0));

template <typename Alpha> inline WordOf<Alpha> LoadWord(const unsigned char* pixel) {
    WordOf<Alpha> w;
    std::memcpy(&w, pixel, sizeof w);
    return w;
}

template <typename Alpha> inline void StoreWord(unsigned char* pixel, WordOf<Alpha> w) {
    std::memcpy(pixel, &w, sizeof w);
}

// First byte of row y of the output world (64-bit offset).
inline unsigned char* OutputRow(const EffectWorld& world, int32_t y) {
    return static_cast<unsigned char*>(world.data) + int64_t(y) * world.rowBytes;
}

template <typename Alpha> inline Alpha LoadAlpha(const unsigned char* pixel) {
    Alpha a;
    std::memcpy(&a, pixel, sizeof(Alpha));
    return a;
}

template <typename Alpha> inline void StoreAlpha(unsigned char* pixel, Alpha a) {
    std::memcpy(pixel, &a, sizeof(Alpha));
}

// Writes a zero alpha into pixels [begin, end) of a row.
template <typename Alpha> inline void ClearAlpha(unsigned char* row, int32_t begin, int32_t end) {
    for (int32_t x = begin; x < end; ++x) {
        StoreAlpha<Alpha>(row + int64_t(x) * PixelBytes<Alpha>, Alpha(0));
    }
}

} // namespace zarnith
