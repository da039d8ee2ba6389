#include "refhost/feather_filter.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "refhost/image.h"
#include "refhost/usable_cpus.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace refhost {
namespace {

// Rows of the horizontal pass and columns of the vertical pass filtered
// together, one per lane.
constexpr int64_t RowLanes = 16;
constexpr int64_t ColumnLanes = 64;
// Columns of a row strip transposed together: a block of RowLanes lines (4 KB
// of floats) stays in the first-level cache while its rows are read.
constexpr int64_t TransposeBlock = 64;

int32_t WrappingProgress(int32_t done, int64_t steps) {
    return int32_t(uint32_t(done) + uint32_t(uint64_t(steps)));
}

// Alpha as the filter computes with it: the component's value; at depth 32 a
// NaN is read as 0 and an infinity as the largest float.
template <int Depth> float ReadAlpha(const unsigned char* pixel) {
    if constexpr (Depth == 32) {
        float v;
        std::memcpy(&v, pixel, 4);
        return v == v ? std::clamp(v, -FLT_MAX, FLT_MAX) : 0.0f;
    } else if constexpr (Depth == 16) {
        uint16_t v;
        std::memcpy(&v, pixel, 2);
        return v;
    } else {
        return *pixel;
    }
}

// Rounded to the nearest value the component holds.
template <int Depth> void WriteAlpha(unsigned char* pixel, float v) {
    if constexpr (Depth == 32) {
        std::memcpy(pixel, &v, 4);
    } else if constexpr (Depth == 16) {
        const uint16_t i = uint16_t(std::clamp(v, 0.0f, 65535.0f) + 0.5f);
        std::memcpy(pixel, &i, 2);
    } else {
        *pixel = uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f);
    }
}

// Rows transposed to lanes and back, in blocks of columns: each block's lines
// are written whole while its rows are read along, so that both sides stream
// through the cache. Blocks of four rows and four columns are transposed in
// SSE2 registers.
#if defined(__SSE2__) || defined(_M_X64)
#define REFHOST_FEATHER_SSE2 1
// The alpha of four pixels from `pixel`, as ReadAlpha reads each.
template <int Depth> __m128 ReadAlpha4(const unsigned char* pixel) {
    if constexpr (Depth == 32) {
        const __m128 p0 = _mm_loadu_ps(reinterpret_cast<const float*>(pixel));
        const __m128 p1 = _mm_loadu_ps(reinterpret_cast<const float*>(pixel + 16));
        const __m128 p2 = _mm_loadu_ps(reinterpret_cast<const float*>(pixel + 32));
        const __m128 p3 = _mm_loadu_ps(reinterpret_cast<const float*>(pixel + 48));
        const __m128 lo = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 hi = _mm_shuffle_ps(p2, p3, _MM_SHUFFLE(0, 0, 0, 0));
        __m128 v = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        v = _mm_and_ps(_mm_cmpord_ps(v, v), v); // a NaN is 0
        return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-FLT_MAX)), _mm_set1_ps(FLT_MAX));
    } else if constexpr (Depth == 16) {
        const __m128 w0 = _mm_loadu_ps(reinterpret_cast<const float*>(pixel));
        const __m128 w1 = _mm_loadu_ps(reinterpret_cast<const float*>(pixel + 16));
        const __m128i lanes = _mm_castps_si128(_mm_shuffle_ps(w0, w1, _MM_SHUFFLE(2, 0, 2, 0)));
        return _mm_cvtepi32_ps(_mm_and_si128(lanes, _mm_set1_epi32(0xFFFF)));
    } else {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
        return _mm_cvtepi32_ps(_mm_and_si128(w, _mm_set1_epi32(0xFF)));
    }
}
#endif

// lanes[x * count + k] = alpha of pixel x of rows[k], for k < count and x <
// width.
template <int Depth>
void RowsToLanes(const unsigned char* const* rows, int64_t count, int64_t width, float* lanes) {
    constexpr int64_t Bpp = Depth == 32 ? 16 : Depth == 16 ? 8 : 4;
    for (int64_t x0 = 0; x0 < width; x0 += TransposeBlock) {
        const int64_t x1 = std::min(width, x0 + TransposeBlock);
        int64_t x = x0;
#if defined(REFHOST_FEATHER_SSE2)
        if (count % 4 == 0) {
            for (; x + 4 <= x1; x += 4) {
                for (int64_t k = 0; k < count; k += 4) {
                    __m128 r0 = ReadAlpha4<Depth>(rows[k] + x * Bpp);
                    __m128 r1 = ReadAlpha4<Depth>(rows[k + 1] + x * Bpp);
                    __m128 r2 = ReadAlpha4<Depth>(rows[k + 2] + x * Bpp);
                    __m128 r3 = ReadAlpha4<Depth>(rows[k + 3] + x * Bpp);
                    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                    _mm_storeu_ps(lanes + x * count + k, r0);
                    _mm_storeu_ps(lanes + (x + 1) * count + k, r1);
                    _mm_storeu_ps(lanes + (x + 2) * count + k, r2);
                    _mm_storeu_ps(lanes + (x + 3) * count + k, r3);
                }
            }
        }
#endif
        for (int64_t k = 0; k < count; ++k) {
            for (int64_t i = x; i < x1; ++i) {
                lanes[i * count + k] = ReadAlpha<Depth>(rows[k] + i * Bpp);
            }
        }
    }
}

// rows[k][x] = lanes[x * count + k].
void LanesToRows(const float* lanes, int64_t count, int64_t width, float* const* rows) {
    for (int64_t x0 = 0; x0 < width; x0 += TransposeBlock) {
        const int64_t x1 = std::min(width, x0 + TransposeBlock);
        int64_t x = x0;
#if defined(REFHOST_FEATHER_SSE2)
        if (count % 4 == 0) {
            for (; x + 4 <= x1; x += 4) {
                for (int64_t k = 0; k < count; k += 4) {
                    __m128 c0 = _mm_loadu_ps(lanes + x * count + k);
                    __m128 c1 = _mm_loadu_ps(lanes + (x + 1) * count + k);
                    __m128 c2 = _mm_loadu_ps(lanes + (x + 2) * count + k);
                    __m128 c3 = _mm_loadu_ps(lanes + (x + 3) * count + k);
                    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
                    _mm_storeu_ps(rows[k] + x, c0);
                    _mm_storeu_ps(rows[k + 1] + x, c1);
                    _mm_storeu_ps(rows[k + 2] + x, c2);
                    _mm_storeu_ps(rows[k + 3] + x, c3);
                }
            }
        }
#endif
        for (int64_t k = 0; k < count; ++k) {
            for (int64_t i = x; i < x1; ++i) {
                rows[k][i] = lanes[i * count + k];
            }
        }
    }
}

// An image of floats, `lines` lines of `lanes` values each, line after line.
struct Plane {
    std::vector<float> values;
    int64_t lines = 0;
    int64_t lanes = 0;
    float* line(int64_t i) { return values.data() + i * lanes; }
    const float* line(int64_t i) const { return values.data() + i * lanes; }
};

// dst = one extended box along the lines of src (across them: every lane is
// filtered on its own), each end continued with its edge line. A running sum
// per lane in double; `sum` has room for one value per lane. The edges are a
// clamp of three line indices per line, shared by all lanes, and the inner loop
// runs over contiguous lanes.
inline void BoxAcrossLinesBody(const Plane& src, Plane& dst, const ExtendedBox& box, double* sum) {
    const int64_t n = src.lines;
    const int64_t lanes = src.lanes;
    const int64_t r = box.r;
    const double inner = box.inner;
    const double outer = box.outer;
    // The window of line 0: taps -r..r; those before line 0 are line 0, those
    // from n on line n-1.
    const int64_t inside = std::min(r + 1, n);
    const double before = double(r);
    const double after = double(r + 1 - inside);
    const float* first = src.line(0);
    const float* last = src.line(n - 1);
    for (int64_t j = 0; j < lanes; ++j) {
        sum[j] = before * first[j] + after * last[j];
    }
    for (int64_t k = 0; k < inside; ++k) {
        const float* in = src.line(k);
        for (int64_t j = 0; j < lanes; ++j) {
            sum[j] += in[j];
        }
    }
    for (int64_t i = 0; i < n; ++i) {
        const int64_t lo = i - r;     // first inner tap; lo - 1 is the left outer tap
        const int64_t hi = i + r + 1; // the right outer tap, and the tap that enters next
        const float* __restrict left = src.line(std::clamp<int64_t>(lo - 1, 0, n - 1));
        const float* __restrict leaving = src.line(std::clamp<int64_t>(lo, 0, n - 1));
        const float* __restrict entering = src.line(std::clamp<int64_t>(hi, 0, n - 1));
        float* __restrict out = dst.line(i);
        double* __restrict acc = sum;
        for (int64_t j = 0; j < lanes; ++j) {
            const double e = entering[j];
            out[j] = float(inner * acc[j] + outer * (double(left[j]) + e));
            acc[j] += e - double(leaving[j]);
        }
    }
}

void BoxAcrossLinesBaseline(const Plane& src, Plane& dst, const ExtendedBox& box, double* sum) {
    BoxAcrossLinesBody(src, dst, box, sum);
}

#if defined(__x86_64__) && !defined(_WIN32)
// The same operations four lanes at a time where the processor has AVX2 (no fused multiply-add:
// every product and sum rounds as in the baseline, so the result is the same bit for bit). Not in
// the Win64 build, whose compiler does not align the stack for 32-byte registers.
__attribute__((target("avx2"))) void BoxAcrossLinesAvx2(const Plane& src, Plane& dst,
                                                        const ExtendedBox& box, double* sum) {
    BoxAcrossLinesBody(src, dst, box, sum);
}

void BoxAcrossLines(const Plane& src, Plane& dst, const ExtendedBox& box, double* sum) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        BoxAcrossLinesAvx2(src, dst, box, sum);
    } else {
        BoxAcrossLinesBaseline(src, dst, box, sum);
    }
}
#else
void BoxAcrossLines(const Plane& src, Plane& dst, const ExtendedBox& box, double* sum) {
    BoxAcrossLinesBaseline(src, dst, box, sum);
}
#endif

// Three boxes along the lines of `a`; the result ends in `b`.
void GaussianAcrossLines(Plane& a, Plane& b, std::vector<double>& sum, const ExtendedBox& box) {
    b.lines = a.lines;
    b.lanes = a.lanes;
    BoxAcrossLines(a, b, box, sum.data());
    BoxAcrossLines(b, a, box, sum.data());
    BoxAcrossLines(a, b, box, sum.data());
}

// Working memory of one strip: the strip's lanes (rows of the horizontal pass,
// columns of the vertical one), small enough for the three box passes to run in
// the cache.
struct StripScratch {
    Plane a, b;
    std::vector<double> sum;
    void reserve(size_t values) {
        a.values.resize(values);
        b.values.resize(values);
        sum.resize(size_t(std::max(RowLanes, ColumnLanes)));
    }
};

// Below this many pixels a buffer is feathered on the calling thread alone.
constexpr int64_t ParallelPixels = int64_t(256) * 256;

unsigned StripThreads(int64_t strips, int64_t pixels) {
    if (pixels < ParallelPixels) {
        return 1;
    }
    const unsigned cores = FrameCpus();
    return unsigned(std::min<int64_t>({int64_t(cores), int64_t(8), strips}));
}

// Runs work(strip, scratch) for the strips 0 .. count - 1, on several threads
// when the buffer is large, and report(strip) for each strip in order on the
// calling thread, as soon as that strip is done. Strips are independent, so the
// result does not depend on the number of threads. A non-zero report stops the
// work (no strip starts after it) and is returned.
template <typename Work, typename Report>
HostErr RunStrips(int64_t count, int64_t pixels, size_t scratchValues, const Work& work,
                  const Report& report) {
    const unsigned threads = StripThreads(count, pixels);
    if (threads <= 1) {
        // Kept from call to call on each thread: fresh pages for every call would
        // cost more than the filtering.
        thread_local StripScratch scratch;
        scratch.reserve(scratchValues);
        for (int64_t i = 0; i < count; ++i) {
            work(i, scratch);
            if (const HostErr e = report(i)) {
                return e;
            }
        }
        return ErrNone;
    }
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> done(size_t(count), 0);
    std::atomic<int64_t> next{0};
    std::atomic<bool> stop{false};
    const auto worker = [&] {
        StripScratch scratch;
        scratch.reserve(scratchValues);
        for (int64_t i = next++; i < count && !stop; i = next++) {
            work(i, scratch);
            {
                std::lock_guard lock(mutex);
                done[size_t(i)] = 1;
            }
            finished.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(worker);
    }
    HostErr result = ErrNone;
    for (int64_t i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return done[size_t(i)] != 0; });
        }
        if ((result = report(i)) != ErrNone) {
            stop = true;
            break;
        }
    }
    for (std::thread& t : pool) {
        t.join();
    }
    return result;
}

template <int Depth>
HostErr FeatherAt(EffectWorld& world, const ExtendedBox& box, int32_t progressDone,
                  int32_t progressEnd, const FeatherProgressFn& progress) {
    constexpr int64_t Bpp = Depth == 32 ? 16 : Depth == 16 ? 8 : 4;
    const int64_t width = std::max(world.width, 0);
    const int64_t height = std::max(world.height, 0);
    // No pixel: nothing to soften and no line to report, however long the other
    // side.
    if (width == 0 || height == 0) {
        return ErrNone;
    }
    const auto row = [&](int64_t y) {
        return static_cast<unsigned char*>(world.data) + y * world.rowBytes;
    };
    // The horizontal pass's result, kept from call to call on the calling thread.
    // The strips reach it through this reference: in a worker thread the name of
    // a thread_local would name the worker's own.
    thread_local Plane callerRows;
    Plane& rows = callerRows;
    rows.values.resize(size_t(width * height));
    rows.lines = height;
    rows.lanes = width;
    const size_t scratchValues = size_t(std::max(width * RowLanes, height * ColumnLanes));

    // Steps first + 1 .. first + count of the progress range, each reported on
    // its own.
    const auto report = [&](int64_t first, int64_t count) {
        for (int64_t step = first + 1; step <= first + count; ++step) {
            if (const HostErr e = progress(WrappingProgress(progressDone, step), progressEnd)) {
                return e;
            }
        }
        return ErrNone;
    };

    const int64_t rowStrips = (height + RowLanes - 1) / RowLanes;
    const auto horizontal = [&](int64_t strip, StripScratch& s) {
        const int64_t y0 = strip * RowLanes;
        const int64_t lanes = std::min(RowLanes, height - y0);
        s.a.lines = width;
        s.a.lanes = lanes;
        const unsigned char* in[RowLanes];
        float* out[RowLanes];
        for (int64_t k = 0; k < lanes; ++k) {
            in[k] = row(y0 + k);
            out[k] = rows.line(y0 + k);
        }
        RowsToLanes<Depth>(in, lanes, width, s.a.values.data());
        GaussianAcrossLines(s.a, s.b, s.sum, box);
        LanesToRows(s.b.values.data(), lanes, width, out);
    };
    const auto reportRows = [&](int64_t strip) {
        const int64_t y0 = strip * RowLanes;
        return report(y0, std::min(RowLanes, height - y0));
    };
    if (const HostErr e =
            RunStrips(rowStrips, width * height, scratchValues, horizontal, reportRows)) {
        return e;
    }

    const int64_t columnStrips = (width + ColumnLanes - 1) / ColumnLanes;
    const auto vertical = [&](int64_t strip, StripScratch& s) {
        const int64_t x0 = strip * ColumnLanes;
        const int64_t lanes = std::min(ColumnLanes, width - x0);
        s.a.lines = height;
        s.a.lanes = lanes;
        for (int64_t y = 0; y < height; ++y) {
            std::memcpy(s.a.line(y), rows.line(y) + x0, size_t(lanes) * sizeof(float));
        }
        GaussianAcrossLines(s.a, s.b, s.sum, box);
        for (int64_t y = 0; y < height; ++y) {
            const float* in = s.b.line(y);
            unsigned char* out = row(y) + x0 * Bpp;
            for (int64_t k = 0; k < lanes; ++k) {
                WriteAlpha<Depth>(out + k * Bpp, in[k]);
            }
        }
    };
    const auto reportColumns = [&](int64_t strip) {
        const int64_t x0 = strip * ColumnLanes;
        return report(height + x0, std::min(ColumnLanes, width - x0));
    };
    return RunStrips(columnStrips, width * height, scratchValues, vertical, reportColumns);
}

} // namespace

double FeatherSigma(double radius) {
    if (!(radius > 0.0)) {
        return 0.0;
    }
    return std::min(radius, MaxFeatherRadius) / 3.0;
}

ExtendedBox BoxForSigma(double sigma) {
    // Each of the three boxes carries a third of the variance. A box of
    // half-width r has variance r (r + 1) / 3; the largest r that does not exceed
    // v is taken, and the weight alpha of the two outer taps makes up the rest:
    // variance (r(r+1)(2r+1)/3 + 2 alpha (r+1)^2) / (2r + 1 + 2 alpha).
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
    const ExtendedBox box = BoxForSigma(FeatherSigma(radius));
    switch (DepthOfPixelFormat(world.pixelFormat)) {
    case 32:
        return FeatherAt<32>(world, box, progressDone, progressEnd, progress);
    case 16:
        return FeatherAt<16>(world, box, progressDone, progressEnd, progress);
    case 8:
        return FeatherAt<8>(world, box, progressDone, progressEnd, progress);
    default:
        return HostErrBadCallbackParam;
    }
}

} // namespace refhost
