// A rendered world as the page's canvas takes it: straight RGBA, 8 bits per component, row by row
// without padding. A float world's colour goes through a display transform (display_transform.h);
// without one, and for alpha always, values are scaled and rounded as the 8-bit PNG writer does
// (floats clamped to 0..1). Integer worlds are shown as they are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/world.h"
#include "refhost/image.h"
#include "zarnith-host/viewer/display_transform.h"

namespace zarnith_host::viewer {

// One component as a byte. Not a number and below 0 give 0, as in the PNG writer; written without
// branches, so that row loops vectorise.
inline unsigned char ComponentByte(float v) {
    const float clamped = std::min(v > 0.0f ? v : 0.0f, 1.0f);
    return static_cast<unsigned char>(clamped * 255.0f + 0.5f);
}
inline unsigned char ComponentByte(uint8_t v) {
    return v;
}
// 16-bit worlds hold 0..WorldMax16.
inline unsigned char ComponentByte(uint16_t v) {
    const uint32_t clamped = std::min<uint32_t>(v, uint32_t(WorldMax16));
    return static_cast<unsigned char>((clamped * 255u + uint32_t(WorldMax16) / 2) /
                                      uint32_t(WorldMax16));
}

// `display` none: the values as they are (for a plane whose colour nobody sees).
std::vector<unsigned char> ToRgba8(const refhost::Image& world, const DisplayTransform* display);

} // namespace zarnith_host::viewer
