// How the page shows a float layer's colour, which is scene-linear: an exposure (stops, before
// the display transform), the display transform itself (the built-in sRGB encoding, an
// OpenColorIO config's display and view, or none for Raw), a gamma after it (display value to the
// power 1/gamma), then 8 bits. Alpha is never transformed: it is scaled and rounded as the 8-bit
// PNG writer does.
//
// The last step is exact and cheap: every transform here is monotonic per component after the
// processor, so a byte is the count of the 255 thresholds (the smallest value drawn as 1, as 2, …
// as 255) at or below the value, found by a branchless binary search. The built-in curves fold
// exposure, the curve and gamma into those thresholds; a processor runs row by row first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "host/world.h"

namespace zarnith_host::viewer {

// A colour processor applied in place to `count` float RGBA pixels, row by row: an OpenColorIO
// config's display and view from its scene_linear role.
using RowProcessor = std::function<void(float* rgba, int32_t count)>;

// The exact piecewise sRGB encoding of a linear value in 0..1, and its inverse.
double SrgbEncode(double linear);
double SrgbDecode(double encoded);

class DisplayTransform {
public:
    // The built-in transform: the sRGB encoding, or none (Raw: the values as they are). `key`
    // names the whole transform (exposure and gamma too) for the colour token.
    static DisplayTransform BuiltIn(bool srgb, double exposureStops, double gamma, std::string key);
    // A processor from scene-linear to display values in 0..1, after the exposure.
    static DisplayTransform Processed(RowProcessor processor, double exposureStops, double gamma,
                                      std::string key);

    // Encodes `count` straight float pixels into straight RGBA bytes.
    void encodeRow(const PixelF32* in, int32_t count, unsigned char* out) const;
    const std::string& key() const { return key_; }

private:
    DisplayTransform() = default;
    // thresholds_[k], k from 1 to 255: the smallest float value drawn as byte k or more.
    void makeThresholds(const std::function<double(double)>& valueOfDisplay, double gamma);
    unsigned char encode(float v) const {
        const float* t = thresholds_.data();
        unsigned b = 0;
        b += t[b + 128] <= v ? 128u : 0u;
        b += t[b + 64] <= v ? 64u : 0u;
        b += t[b + 32] <= v ? 32u : 0u;
        b += t[b + 16] <= v ? 16u : 0u;
        b += t[b + 8] <= v ? 8u : 0u;
        b += t[b + 4] <= v ? 4u : 0u;
        b += t[b + 2] <= v ? 2u : 0u;
        b += t[b + 1] <= v ? 1u : 0u;
        return static_cast<unsigned char>(b); // not a number: 0
    }

    RowProcessor processor_; // none: the built-in curve, folded into the thresholds
    float gain_ = 1.0f;      // before the processor
    std::array<float, 256> thresholds_{};
    std::string key_;
};

} // namespace zarnith_host::viewer
