// The levels of a tiled OpenEXR part, as the file format sizes them: level l of an axis of `size`
// pixels has size / 2^l pixels, rounded down or up by the part's rounding mode, and at least 1;
// an axis has levels until one of 1 pixel.
#pragma once

#include <algorithm>
#include <cstdint>

namespace layerio {

inline int64_t FloorLog2(int64_t x) {
    int64_t n = 0;
    while (x > 1) {
        x >>= 1;
        ++n;
    }
    return n;
}

inline int64_t CeilLog2(int64_t x) {
    const int64_t f = FloorLog2(x);
    return (int64_t(1) << f) == x ? f : f + 1;
}

inline int64_t LevelSize(int64_t size, int64_t level, bool roundUp) {
    const int64_t scaled = roundUp ? (size + (int64_t(1) << level) - 1) >> level : size >> level;
    return std::max<int64_t>(scaled, 1);
}

// The levels along an axis of `size` pixels.
inline int64_t LevelCount(int64_t size, bool roundUp) {
    return (roundUp ? CeilLog2(size) : FloorLog2(size)) + 1;
}

} // namespace layerio
