// The host's feathering filter: a Gaussian blur of the alpha component of a buffer, in place.
//
// Width: the Gaussian's standard deviation is a third of the radius, sigma = radius / 3, so that a
// pixel's alpha reaches about `radius` pixels (at 3 sigma the Gaussian has fallen to 1% of its
// peak).
//
// Method: three extended box filters in each direction (boxes of integer half-width r with a
// fractional weight on the two taps at r + 1, whose variances add up to sigma squared exactly),
// each by running sums in double precision. The cost per pixel does not depend on the radius.
// Rows (then columns) are filtered in independent strips; a large buffer's strips are shared out
// over up to eight threads, with the same result, and progress is reported on the calling thread.
// Beyond the buffer's edges each box pass continues its line with the line's edge value, so a
// uniform alpha stays uniform; within reach of an edge the result departs from a Gaussian of the
// edge-extended alpha (by a few percent when the radius is large compared with the buffer).
#pragma once

#include <cstdint>
#include <functional>

#include "host/host.h"

namespace refhost {

// Radii above this are feathered as this radius (a blur far wider than any buffer).
inline constexpr double MaxFeatherRadius = 1048576.0;

// The Gaussian's standard deviation for a radius: radius / 3. A NaN or a radius of 0 or less gives
// 0 (no softening); a radius above MaxFeatherRadius (or +infinity) counts as MaxFeatherRadius.
double FeatherSigma(double radius);

// One extended box: taps -r..r with weight `inner`, taps -(r+1) and r+1 with weight `outer`.
struct ExtendedBox {
    int64_t r = 0;
    double inner = 1.0;
    double outer = 0.0;
};

// The extended box of which three in a row have variance sigma^2.
ExtendedBox BoxForSigma(double sigma);

// Reports progress: the current value and the total. A non-zero code stops the filter.
using FeatherProgressFn = std::function<HostErr(int32_t current, int32_t total)>;

// Softens the alpha of `world` (8, 16 or 32 bits) by `radius`. Progress goes from progressDone
// (exclusive) up to progressDone + height + width: one step after each row of the horizontal pass,
// then one after each column of the vertical pass, each with total progressEnd. A non-zero progress
// code stops the filter and is returned; the columns already reported are then feathered, the rest
// of the buffer may or may not be. At depth 32 a NaN alpha is read as 0 and an infinite one as the
// largest float. A world without pixels (a width or height of 0 or less) is left as it is, with no
// progress step. HostErrBadCallbackParam for an unknown pixel format.
HostErr FeatherAlpha(EffectWorld& world, double radius, int32_t progressDone, int32_t progressEnd,
                     const FeatherProgressFn& progress);

} // namespace refhost
