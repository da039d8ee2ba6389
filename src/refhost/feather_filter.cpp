#include "feather_filter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "image.h"

namespace refhost {
namespace {

// Rows of the horizontal pass and columns of the vertical pass filtered together, one per lane,
// so that the inner loops run over independent lanes (and vectorise) and a lane buffer of a line
// stays in the core's cache.
constexpr int RowLanes = 4;
constexpr int ColumnLanes = 8;

int32_t WrappingProgress(int32_t done, int64_t steps) {
    return int32_t(uint32_t(done) + uint32_t(uint64_t(steps)));
}

double ReadAlpha(const unsigned char* pixel, int32_t depth) {
    switch (depth) {
    case 32: {
        float v;
        std::memcpy(&v, pixel, 4);
        if (std::isnan(v)) {
            return 0.0;
        }
        return std::clamp(double(v), -double(FLT_MAX), double(FLT_MAX));
    }
    case 16: {
        uint16_t v;
        std::memcpy(&v, pixel, 2);
        return v;
    }
    default:
        return *pixel;
    }
}

void WriteAlpha(unsigned char* pixel, int32_t depth, double v) {
    switch (depth) {
    case 32: {
        const float f = float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
        std::memcpy(pixel, &f, 4);
        break;
    }
    case 16: {
        const uint16_t i = uint16_t(std::clamp(v, 0.0, 65535.0) + 0.5);
        std::memcpy(pixel, &i, 2);
        break;
    }
    default:
        *pixel = uint8_t(std::clamp(v, 0.0, 255.0) + 0.5);
        break;
    }
}

// One segment of an extended box over a line of n elements of S lanes (element k of lane s at
// k * S + s): outputs i in [begin, end). Left: the window starts at or before element 0, so its
// left part is the replicated first element; Right: it ends at or after element n - 1.
template <int S, bool Left, bool Right>
void BoxSegment(const double* src, double* dst, const double* prefix, int64_t n,
                const ExtendedBox& box, int64_t begin, int64_t end) {
    const double* first = src;
    const double* last = src + (n - 1) * S;
    const double* total = prefix + n * S;
    for (int64_t i = begin; i < end; ++i) {
        const int64_t lo = i - box.r;     // first inner tap
        const int64_t hi = i + box.r + 1; // one past the last inner tap; also the right outer tap
        for (int s = 0; s < S; ++s) {
            const double below = Left ? double(lo) * first[s] : prefix[lo * S + s];
            const double outerLeft = Left ? first[s] : src[(lo - 1) * S + s];
            const double upTo = Right ? total[s] + double(hi - n) * last[s] : prefix[hi * S + s];
            const double outerRight = Right ? last[s] : src[hi * S + s];
            dst[i * S + s] = box.inner * (upTo - below) + box.outer * (outerLeft + outerRight);
        }
    }
}

// dst = the extended box over src, edges replicated; prefix has room for (n + 1) * S values.
template <int S>
void BoxLine(const double* src, double* dst, double* prefix, int64_t n, const ExtendedBox& box) {
    for (int s = 0; s < S; ++s) {
        prefix[s] = 0.0;
    }
    for (int64_t k = 0; k < n; ++k) {
        for (int s = 0; s < S; ++s) {
            prefix[(k + 1) * S + s] = prefix[k * S + s] + src[k * S + s];
        }
    }
    // Outputs below leftEnd reach past the left edge, those from rightBegin on past the right one.
    const int64_t leftEnd = std::min(box.r + 1, n);
    const int64_t rightBegin = std::max<int64_t>(n - box.r - 1, 0);
    if (leftEnd <= rightBegin) {
        BoxSegment<S, true, false>(src, dst, prefix, n, box, 0, leftEnd);
        BoxSegment<S, false, false>(src, dst, prefix, n, box, leftEnd, rightBegin);
        BoxSegment<S, false, true>(src, dst, prefix, n, box, rightBegin, n);
    } else {
        BoxSegment<S, true, false>(src, dst, prefix, n, box, 0, rightBegin);
        BoxSegment<S, true, true>(src, dst, prefix, n, box, rightBegin, leftEnd);
        BoxSegment<S, false, true>(src, dst, prefix, n, box, leftEnd, n);
    }
}

// Three boxes over a line held in `a`; the result ends in `b`.
template <int S>
void GaussianLine(std::vector<double>& a, std::vector<double>& b, std::vector<double>& prefix,
                  int64_t n, const ExtendedBox& box) {
    BoxLine<S>(a.data(), b.data(), prefix.data(), n, box);
    BoxLine<S>(b.data(), a.data(), prefix.data(), n, box);
    BoxLine<S>(a.data(), b.data(), prefix.data(), n, box);
}

} // namespace

double FeatherSigma(double radius) {
    if (!(radius > 0.0)) {
        return 0.0;
    }
    return std::min(radius, MaxFeatherRadius) / 3.0;
}

ExtendedBox BoxForSigma(double sigma) {
    // Each of the three boxes carries a third of the variance. A box of half-width r has variance
    // r (r + 1) / 3; the largest r that does not exceed v is taken, and the weight alpha of the two
    // outer taps makes up the rest: variance (r(r+1)(2r+1)/3 + 2 alpha (r+1)^2) / (2r + 1 + 2
    // alpha).
    const double v = sigma * sigma / 3.0;
    int64_t r = int64_t(std::floor((std::sqrt(12.0 * v + 1.0) - 1.0) / 2.0));
    while (r > 0 && double(r) * double(r + 1) / 3.0 > v) {
        --r;
    }
    while (double(r + 1) * double(r + 2) / 3.0 <= v) {
        ++r;
    }
    const double rd = double(r);
    const double alpha =
        (2.0 * rd + 1.0) * (rd * (rd + 1.0) / 3.0 - v) / (2.0 * (v - (rd + 1.0) * (rd + 1.0)));
    ExtendedBox box;
    box.r = r;
    box.inner = 1.0 / (2.0 * rd + 1.0 + 2.0 * alpha);
    box.outer = alpha * box.inner;
    return box;
}

HostErr FeatherAlpha(EffectWorld& world, double radius, int32_t progressDone, int32_t progressEnd,
                     const FeatherProgressFn& progress) {
    const int32_t depth = DepthOfPixelFormat(world.pixelFormat);
    if (depth == 0) {
        return HostErrBadCallbackParam;
    }
    const int64_t width = std::max(world.width, 0);
    const int64_t height = std::max(world.height, 0);
    const int64_t bpp = BytesPerPixel(depth);
    const ExtendedBox box = BoxForSigma(FeatherSigma(radius));
    const auto pixel = [&](int64_t x, int64_t y) {
        return static_cast<unsigned char*>(world.data) + y * world.rowBytes + x * bpp;
    };
    // The horizontal pass's result, row by row.
    std::vector<float> rows(size_t(width * height));

    std::vector<double> a(size_t(std::max<int64_t>(width, height) * ColumnLanes + ColumnLanes));
    std::vector<double> b(a.size());
    std::vector<double> prefix(a.size() + ColumnLanes);

    for (int64_t y0 = 0; y0 < height; y0 += RowLanes) {
        const int lanes = int(std::min<int64_t>(RowLanes, height - y0));
        for (int64_t x = 0; x < width; ++x) {
            for (int s = 0; s < RowLanes; ++s) {
                a[size_t(x * RowLanes + s)] =
                    ReadAlpha(pixel(x, y0 + std::min(s, lanes - 1)), depth);
            }
        }
        if (width > 0) {
            GaussianLine<RowLanes>(a, b, prefix, width, box);
        }
        for (int s = 0; s < lanes; ++s) {
            float* out = rows.data() + (y0 + s) * width;
            for (int64_t x = 0; x < width; ++x) {
                out[x] = float(b[size_t(x * RowLanes + s)]);
            }
        }
        for (int s = 0; s < lanes; ++s) {
            if (const HostErr e =
                    progress(WrappingProgress(progressDone, y0 + s + 1), progressEnd)) {
                return e;
            }
        }
    }

    for (int64_t x0 = 0; x0 < width; x0 += ColumnLanes) {
        const int lanes = int(std::min<int64_t>(ColumnLanes, width - x0));
        for (int64_t y = 0; y < height; ++y) {
            const float* in = rows.data() + y * width + x0;
            for (int s = 0; s < ColumnLanes; ++s) {
                a[size_t(y * ColumnLanes + s)] = in[std::min(s, lanes - 1)];
            }
        }
        if (height > 0) {
            GaussianLine<ColumnLanes>(a, b, prefix, height, box);
        }
        for (int64_t y = 0; y < height; ++y) {
            for (int s = 0; s < lanes; ++s) {
                WriteAlpha(pixel(x0 + s, y), depth, b[size_t(y * ColumnLanes + s)]);
            }
        }
        for (int s = 0; s < lanes; ++s) {
            if (const HostErr e =
                    progress(WrappingProgress(progressDone, height + x0 + s + 1), progressEnd)) {
                return e;
            }
        }
    }
    return ErrNone;
}

} // namespace refhost
