// The coverage pass: after the matte, every pixel that still has alpha and whose ID, or the ID of
// one of its four direct neighbours, equals the chosen ID gets its alpha weighted by the pixel's
// coverage, so that edge pixels a 3D renderer only partly covered get partial alpha.
#pragma once

#include <algorithm>
#include <cstring>

#include "zarnith/render_frame.h"

namespace zarnith {

// Looks up and checks out the coverage channel, weights the frame's rows, reporting progress
// (layerHeight + y, progressTotal) after each row y, and checks the channel back in. A pixel is
// weighted when it still has alpha and its ID sample, or that of one of its four direct
// neighbours, equals the chosen ID. A layer without a coverage
// channel is no error. Returns the first non-zero code of the lookup, check-out, progress and
// check-in.
template <typename Alpha> HostErr CoveragePass(const RenderFrame& frame);

// The weighted alpha at each depth: a x coverage, in single precision, + 0.5 at depth 8 (rounded),
// + 0.0 otherwise. At depths 8 and 16 the result is truncated toward zero and clamped to what the
// component holds (0 to 255, 0 to 65535); a NaN or negative product gives 0. At depth 32 (the
// float's bits) nothing is clamped.
// The clamp is written as plain comparisons of values (a NaN fails v > 0 and gives 0), never with
// std::min or std::max: only a value inside the integer's range may reach the conversion.
inline uint8_t WeightedAlpha(uint8_t a, float coverage) {
    const float v = float(a) * coverage + 0.5f;
    return uint8_t(int32_t(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f));
}
inline uint16_t WeightedAlpha(uint16_t a, float coverage) {
    const float v = float(a) * coverage + 0.0f;
    return uint16_t(int32_t(v > 0.0f ? (v < 65535.0f ? v : 65535.0f) : 0.0f));
}
inline uint32_t WeightedAlpha(uint32_t bits, float coverage) {
    float a;
    std::memcpy(&a, &bits, sizeof a);
    const float v = a * coverage + 0.0f;
    uint32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// Whether an alpha counts as not zero: at depth 32 the float compared with 0.0 (a NaN is not
// zero, -0.0 is).
inline uint32_t AlphaNotZero(uint8_t a) {
    return a != 0;
}
inline uint32_t AlphaNotZero(uint16_t a) {
    return a != 0;
}
inline uint32_t AlphaNotZero(uint32_t bits) {
    return (bits & 0x7FFFFFFFu) != 0;
}

} // namespace zarnith
