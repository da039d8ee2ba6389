// Downsample factors as the render commands use them, with a zero denominator given a defined
// value: the quotient that IEEE division gives (+infinity for a positive numerator, -infinity for
// a negative one, NaN for 0 / 0), formed without dividing by zero.
#pragma once

#include <cstdint>
#include <limits>

#include "host/host.h"

namespace zarnith {

template <typename Real> inline Real DownsampleFactor(HostRational factor) {
    if (factor.den == 0) {
        return factor.num > 0   ? std::numeric_limits<Real>::infinity()
               : factor.num < 0 ? -std::numeric_limits<Real>::infinity()
                                : std::numeric_limits<Real>::quiet_NaN();
    }
    return Real(factor.num) / Real(factor.den);
}

// Truncation toward zero to a signed 32-bit value, saturating where the conversion would be
// undefined: a NaN gives 0, values at or beyond the 32-bit range give its nearest end.
inline int32_t SaturatingTruncate(float v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(v);
}

} // namespace zarnith
