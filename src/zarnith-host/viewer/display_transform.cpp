/*
 * Turns rows of float pixels into 8-bit RGBA through a table of thresholds made once per
 * transform. BuiltIn runs exposure, curve and gamma backwards into that table, so encodeRow only
 * has to look each component up. Processed puts gamma alone in the table, and encodeRow applies
 * the gain and the processor to a copy of the row first.
 */
#include "zarnith-host/viewer/display_transform.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "zarnith-host/viewer/rgba8_frame.h"

namespace zarnith_host::viewer {
namespace {

// The sRGB curve's linear segment ends here.
constexpr double SrgbLinearEnd = 0.0031308;

// The smallest float at or above `v`, so that `float >= threshold` holds exactly when the real
// value is at or above `v`.
float FloatAtOrAbove(double v) {
    // Written as a negation so that NaN also gives infinity, a threshold that only an infinite
    // input reaches.
    if (!(v < double(std::numeric_limits<float>::max()))) {
        return std::numeric_limits<float>::infinity();
    }
    float f = static_cast<float>(v);
    // The cast rounds to the nearest float, which may lie just below `v`; one step up restores the
    // bound.
    if (double(f) < v) {
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    }
    return f;
}

} // namespace

double SrgbEncode(double linear) {
    return linear <= SrgbLinearEnd ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double SrgbDecode(double encoded) {
    // The split is the encoded value of the same point where SrgbEncode changes segment, about
    // 0.04045.
    return encoded <= 12.92 * SrgbLinearEnd ? encoded / 12.92
                                            : std::pow((encoded + 0.055) / 1.055, 2.4);
}

void DisplayTransform::makeThresholds(const std::function<double(double)>& valueOfDisplay,
                                      double gamma) {
    thresholds_[0] = -std::numeric_limits<float>::infinity(); // never compared
    for (int k = 1; k <= 255; ++k) {
        // Byte k or more: the display value to the power 1/gamma rounds to k or more.
        const double display = std::pow((k - 0.5) / 255.0, gamma);
        // For k = 128 and gamma 2, 127.5 / 255 is 0.5 and its square 0.25: an input display value
        // of 0.25 comes back to 0.5 after gamma and is the first drawn as 128.
        thresholds_[size_t(k)] = FloatAtOrAbove(valueOfDisplay(display));
    }
}

DisplayTransform DisplayTransform::BuiltIn(bool srgb, double exposureStops, double gamma,
                                           std::string key) {
    DisplayTransform t;
    const double gain = std::exp2(exposureStops);
    // Dividing by the gain stands in for multiplying each pixel: at one stop the gain is 2, so a
    // raw threshold of 0.5 becomes 0.25.
    t.makeThresholds(
        [srgb, gain](double display) { return (srgb ? SrgbDecode(display) : display) / gain; },
        gamma);
    t.key_ = std::move(key);
    return t;
}

DisplayTransform DisplayTransform::Processed(RowProcessor processor, double exposureStops,
                                             double gamma, std::string key) {
    DisplayTransform t;
    t.processor_ = std::move(processor);
    t.gain_ = float(std::exp2(exposureStops));
    t.makeThresholds([](double display) { return display; }, gamma);
    t.key_ = std::move(key);
    return t;
}

void DisplayTransform::encodeRow(const PixelF32* in, int32_t count, unsigned char* out) const {
    if (count <= 0) {
        return;
    }
    if (!processor_) {
        for (int32_t x = 0; x < count; ++x) {
            out[4 * x + 0] = encode(in[x].red);
            out[4 * x + 1] = encode(in[x].green);
            out[4 * x + 2] = encode(in[x].blue);
            out[4 * x + 3] = ComponentByte(in[x].alpha);
        }
        return;
    }
    // One buffer per thread, reused from row to row, so that concurrent calls do not share scratch
    // space.
    thread_local std::vector<float> row;
    row.resize(size_t(count) * 4);
    float* rgba = row.data();
    for (int32_t x = 0; x < count; ++x) {
        rgba[4 * x + 0] = in[x].red * gain_;
        rgba[4 * x + 1] = in[x].green * gain_;
        rgba[4 * x + 2] = in[x].blue * gain_;
        rgba[4 * x + 3] = in[x].alpha;
    }
    processor_(rgba, count);
    for (int32_t x = 0; x < count; ++x) {
        out[4 * x + 0] = encode(rgba[4 * x + 0]);
        out[4 * x + 1] = encode(rgba[4 * x + 1]);
        out[4 * x + 2] = encode(rgba[4 * x + 2]);
        // Alpha comes from the input again, so whatever the processor did to its copy is dropped.
        out[4 * x + 3] = ComponentByte(in[x].alpha);
    }
}

} // namespace zarnith_host::viewer
