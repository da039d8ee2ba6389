#include "zarnith/coverage_pass.h"

#include "zarnith/channel_sample.h"
#include "zarnith/id_channel_kind.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace zarnith {
namespace {

template <typename Id>
bool SampleEquals(const ChannelChunk& chunk, int64_t c, int64_t r, uint16_t id) {
    Id value;
    return ReadSample<Id>(chunk, c, r, &value) && uint16_t(value) == id;
}

// Whether the ID sample at (c, r), or at (c, r - 1), (c, r + 1), (c - 1, r) or (c + 1, r), equals
// `id`. The probes in their order; the first match ends the test.
template <typename Id>
bool NeighbourIdTest(const ChannelChunk& chunk, int64_t r, int64_t c, uint16_t id) {
    return SampleEquals<Id>(chunk, c, r, id) || SampleEquals<Id>(chunk, c, r - 1, id) ||
           SampleEquals<Id>(chunk, c, r + 1, id) || SampleEquals<Id>(chunk, c - 1, r, id) ||
           SampleEquals<Id>(chunk, c + 1, r, id);
}

// The three ID rows around chunk row r. A row that has no samples is read from one that has (so
// that every read stays inside the chunk) and masked out by its flag.
struct IdRows {
    const unsigned char* up = nullptr;
    const unsigned char* mid = nullptr;
    const unsigned char* down = nullptr;
    uint32_t upOk = 0, midOk = 0, downOk = 0;
    int64_t stride = 0;
    int32_t width = 0; // samples per row; 0 when none of the three rows has samples
};

template <typename Id> IdRows IdRowsAround(const ChannelChunk& chunk, int64_t r) {
    const SampleRow up = SampleRowOf<Id>(chunk, r - 1);
    const SampleRow mid = SampleRowOf<Id>(chunk, r);
    const SampleRow down = SampleRowOf<Id>(chunk, r + 1);
    const unsigned char* any = mid.count > 0 ? mid.first : up.count > 0 ? up.first : down.first;
    IdRows rows;
    if (any == nullptr) {
        return rows;
    }
    rows.up = up.count > 0 ? up.first : any;
    rows.mid = mid.count > 0 ? mid.first : any;
    rows.down = down.count > 0 ? down.first : any;
    rows.upOk = up.count > 0;
    rows.midOk = mid.count > 0;
    rows.downOk = down.count > 0;
    rows.stride = int64_t(chunk.dimension) * int64_t(sizeof(Id));
    rows.width = chunk.width;
    return rows;
}

template <typename Id> uint32_t IdAt(const unsigned char* row, int64_t c, int64_t stride) {
    Id v;
    std::memcpy(&v, row + c * stride, sizeof(Id));
    return uint16_t(v);
}

#if defined(__SSE2__) || defined(_M_X64)
#define ZARNITH_SSE2_KERNELS 1
// Four pixels at a time, in SSE2 (every x86-64 processor has it): the pixels' alpha bits as four
// 32-bit lanes, and the pixels written back with new alpha bits where a lane mask says so.
template <typename Alpha> struct FourPixels;

template <> struct FourPixels<uint8_t> { // 16 bytes; alpha is the low byte of each 32-bit pixel
    __m128i w;
    explicit FourPixels(const unsigned char* p)
        : w(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
    __m128i alpha() const { return _mm_and_si128(w, _mm_set1_epi32(0xFF)); }
    void store(unsigned char* p, __m128i alphaBits) const {
        const __m128i colour = _mm_andnot_si128(_mm_set1_epi32(0xFF), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(colour, alphaBits));
    }
};

template <> struct FourPixels<uint16_t> { // 32 bytes; alpha is the low half of 32-bit lanes 0 and 2
    __m128i w0, w1;
    explicit FourPixels(const unsigned char* p)
        : w0(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          w1(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))) {}
    __m128i alpha() const {
        const __m128 lanes =
            _mm_shuffle_ps(_mm_castsi128_ps(w0), _mm_castsi128_ps(w1), _MM_SHUFFLE(2, 0, 2, 0));
        return _mm_and_si128(_mm_castps_si128(lanes), _mm_set1_epi32(0xFFFF));
    }
    void store(unsigned char* p, __m128i alphaBits) const {
        const __m128i mask = _mm_set_epi32(0, 0xFFFF, 0, 0xFFFF);
        const __m128i a01 = _mm_shuffle_epi32(alphaBits, _MM_SHUFFLE(1, 1, 0, 0));
        const __m128i a23 = _mm_shuffle_epi32(alphaBits, _MM_SHUFFLE(3, 3, 2, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_or_si128(_mm_andnot_si128(mask, w0), _mm_and_si128(mask, a01)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                         _mm_or_si128(_mm_andnot_si128(mask, w1), _mm_and_si128(mask, a23)));
    }
};

template <> struct FourPixels<uint32_t> { // 64 bytes; alpha is lane 0 of each 16-byte pixel
    __m128 w[4];
    explicit FourPixels(const unsigned char* p) {
        for (int k = 0; k < 4; ++k) {
            w[k] = _mm_loadu_ps(reinterpret_cast<const float*>(p + 16 * k));
        }
    }
    __m128i alpha() const {
        const __m128 lo = _mm_shuffle_ps(w[0], w[1], _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 hi = _mm_shuffle_ps(w[2], w[3], _MM_SHUFFLE(0, 0, 0, 0));
        return _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    void store(unsigned char* p, __m128i alphaBits) const {
        const __m128 a = _mm_castsi128_ps(alphaBits);
        const __m128 lane[4] = {a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1)),
                                _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2)),
                                _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3))};
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(reinterpret_cast<float*>(p + 16 * k), _mm_move_ss(w[k], lane[k]));
        }
    }
};

// WeightedAlpha and AlphaNotZero over four lanes, with the same operations in the same order: the
// product and the sum rounded as floats, the clamps as comparisons (max(v, 0) is 0 for a NaN, as
// v > 0 fails for it), the conversion truncating.
inline __m128i WeightedAlpha4(uint8_t, __m128i a, __m128 coverage) {
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(a), coverage), _mm_set1_ps(0.5f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(v);
}
inline __m128i WeightedAlpha4(uint16_t, __m128i a, __m128 coverage) {
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(a), coverage), _mm_setzero_ps());
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
    return _mm_cvttps_epi32(v);
}
inline __m128i WeightedAlpha4(uint32_t, __m128i bits, __m128 coverage) {
    return _mm_castps_si128(
        _mm_add_ps(_mm_mul_ps(_mm_castsi128_ps(bits), coverage), _mm_setzero_ps()));
}
inline __m128i AlphaNotZero4(__m128i bits) { // all ones where not zero
    const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
    return _mm_xor_si128(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128()), _mm_set1_epi32(-1));
}

// Four IDs from `p` (packed) as 32-bit lanes.
inline __m128i LoadIds4(const uint8_t*, const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}
inline __m128i LoadIds4(const uint16_t*, const unsigned char* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi16(v, _mm_setzero_si128());
}
#endif

// Pixels kept with Invert off: `count` pixels from `pixel`, coverage from `coverage`, `cs` bytes
// apart. The matte pass left alpha only where the pixel's own ID is the chosen one, so the
// neighbour test of every pixel with alpha succeeds at its first probe: a pixel is weighted
// exactly when its alpha is not zero, and the IDs need not be read.
template <typename Alpha>
void WeightKept(unsigned char* __restrict pixel, const unsigned char* __restrict coverage,
                int64_t cs, int32_t count) {
    int32_t i = 0;
#if defined(ZARNITH_SSE2_KERNELS)
    if (cs == int64_t(sizeof(float))) {
        for (; i + 4 <= count; i += 4) {
            unsigned char* p = pixel + int64_t(i) * PixelBytes<Alpha>;
            const FourPixels<Alpha> four(p);
            const __m128i a = four.alpha();
            const __m128 cov = _mm_loadu_ps(reinterpret_cast<const float*>(coverage) + i);
            const __m128i weighted = WeightedAlpha4(Alpha(0), a, cov);
            if constexpr (sizeof(Alpha) == 4) {
                const __m128i weigh = AlphaNotZero4(a);
                four.store(
                    p, _mm_or_si128(_mm_and_si128(weigh, weighted), _mm_andnot_si128(weigh, a)));
            } else {
                // At 8 and 16 bits an alpha of 0 weighs to 0 whatever the coverage (0 x NaN and
                // 0 x infinity are NaN, which gives 0): no mask is needed.
                four.store(p, weighted);
            }
        }
    }
#endif
    for (; i < count; ++i) {
        float cov;
        std::memcpy(&cov, coverage + int64_t(i) * cs, sizeof cov);
        using Word = WordOf<Alpha>;
        unsigned char* p = pixel + int64_t(i) * PixelBytes<Alpha>;
        const Word w = LoadWord<Alpha>(p);
        const Alpha a = Alpha(w);
        const Word mask = Word(Word(0) - Word(AlphaNotZero(a))) & AlphaBitsMask<Alpha>;
        StoreWord<Alpha>(p, Word((w & ~mask) | (Word(WeightedAlpha(a, cov)) & mask)));
    }
}

// Pixels whose sample column c and both its horizontal neighbours lie inside the ID chunk, so that
// all five probes read memory of the chunk: `count` pixels from `pixel`; `up`, `mid` and `down`
// point at the ID samples of the first pixel's column, `coverage` at its coverage sample. With
// Packed, samples follow each other without gaps (the strides are the value sizes). The decision
// to weigh is a mask, not a branch.
template <typename Alpha, typename Id, bool Packed>
void WeightInterior(unsigned char* __restrict pixel, const unsigned char* __restrict coverage,
                    int64_t coverageStride, const unsigned char* __restrict up,
                    const unsigned char* __restrict mid, const unsigned char* __restrict down,
                    int64_t idStride, uint32_t upOk, uint32_t midOk, uint32_t downOk, int32_t count,
                    uint16_t chosenId) {
    const int64_t is = Packed ? int64_t(sizeof(Id)) : idStride;
    const int64_t cs = Packed ? int64_t(sizeof(float)) : coverageStride;
    const uint32_t id = chosenId;
    int32_t i = 0;
#if defined(ZARNITH_SSE2_KERNELS)
    if constexpr (Packed) {
        const __m128i chosen = _mm_set1_epi32(int32_t(id));
        const __m128i midMask = _mm_set1_epi32(-int32_t(midOk));
        const __m128i upMask = _mm_set1_epi32(-int32_t(upOk));
        const __m128i downMask = _mm_set1_epi32(-int32_t(downOk));
        const auto probe = [&](const unsigned char* row, int32_t at) {
            return _mm_cmpeq_epi32(LoadIds4(static_cast<const Id*>(nullptr), row + at * is),
                                   chosen);
        };
        for (; i + 4 <= count; i += 4) {
            const __m128i centre =
                _mm_or_si128(_mm_or_si128(probe(mid, i), probe(mid, i - 1)), probe(mid, i + 1));
            const __m128i found =
                _mm_or_si128(_mm_and_si128(midMask, centre),
                             _mm_or_si128(_mm_and_si128(upMask, probe(up, i)),
                                          _mm_and_si128(downMask, probe(down, i))));
            unsigned char* p = pixel + int64_t(i) * PixelBytes<Alpha>;
            const FourPixels<Alpha> four(p);
            const __m128i a = four.alpha();
            const __m128 cov = _mm_loadu_ps(reinterpret_cast<const float*>(coverage) + i);
            const __m128i weigh = _mm_and_si128(found, AlphaNotZero4(a));
            const __m128i weighted = WeightedAlpha4(Alpha(0), a, cov);
            four.store(p, _mm_or_si128(_mm_and_si128(weigh, weighted), _mm_andnot_si128(weigh, a)));
        }
    }
#endif
    for (; i < count; ++i) {
        const uint32_t centre = uint32_t(IdAt<Id>(mid, i, is) == id) |
                                uint32_t(IdAt<Id>(mid, i - 1, is) == id) |
                                uint32_t(IdAt<Id>(mid, i + 1, is) == id);
        const uint32_t found = (midOk & centre) | (upOk & uint32_t(IdAt<Id>(up, i, is) == id)) |
                               (downOk & uint32_t(IdAt<Id>(down, i, is) == id));
        float cov;
        std::memcpy(&cov, coverage + int64_t(i) * cs, sizeof cov);
        using Word = WordOf<Alpha>;
        unsigned char* p = pixel + int64_t(i) * PixelBytes<Alpha>;
        const Word w = LoadWord<Alpha>(p);
        const Alpha a = Alpha(w);
        // The alpha bits to replace: all of them when the pixel is weighted, else none.
        const Word mask = Word(Word(0) - Word(found & AlphaNotZero(a))) & AlphaBitsMask<Alpha>;
        StoreWord<Alpha>(p, Word((w & ~mask) | (Word(WeightedAlpha(a, cov)) & mask)));
    }
}

template <typename Alpha, typename Id>
void WeightRow(const RenderFrame& f, const ChannelChunk& coverageChunk, int32_t y) {
    const HostInput* in = f.in;
    const int64_t r = int64_t(y) - in->sourceOriginY;
    const SampleRow coverage = SampleRowOf<float>(coverageChunk, r);
    const IdRows ids = IdRowsAround<Id>(f.idChunk, r);
    if (coverage.count == 0 || ids.width == 0) {
        return; // no coverage, or no ID anywhere near: the row keeps its alpha
    }
    const int32_t sx = in->sourceOriginX;
    const ColumnSpan span = AvailableColumns(f.width, sx, coverage.count);
    // Columns whose five probes all lie inside the chunk's width: 1 <= c < width - 1.
    const int64_t interiorBegin = std::max<int64_t>(span.begin, int64_t(sx) + 1);
    const int64_t interiorEnd = std::min<int64_t>(span.end, int64_t(sx) + ids.width - 1);
    const ColumnSpan interior = interiorBegin < interiorEnd
                                    ? ColumnSpan{int32_t(interiorBegin), int32_t(interiorEnd)}
                                    : ColumnSpan{span.end, span.end};
    unsigned char* row = OutputRow(*f.output, y);
    // The edges of the chunk: the literal test, pixel by pixel.
    const auto edge = [&](int32_t begin, int32_t end) {
        for (int32_t x = begin; x < end; ++x) {
            const int32_t c = int32_t(int64_t(x) - sx);
            const bool found = NeighbourIdTest<Id>(f.idChunk, r, c, f.controls.chosenId);
            unsigned char* p = row + int64_t(x) * PixelBytes<Alpha>;
            const Alpha a = LoadAlpha<Alpha>(p);
            if (found && AlphaNotZero(a) != 0) {
                float cov;
                std::memcpy(&cov, coverage.first + int64_t(c) * coverage.stride, sizeof cov);
                StoreAlpha<Alpha>(p, WeightedAlpha(a, cov));
            }
        }
    };
    edge(span.begin, interior.begin);
    if (interior.begin < interior.end) {
        const int64_t c0 = int64_t(interior.begin) - sx;
        unsigned char* pixel = row + int64_t(interior.begin) * PixelBytes<Alpha>;
        const unsigned char* cov = coverage.first + c0 * coverage.stride;
        const int64_t at = c0 * ids.stride;
        const int32_t count = interior.end - interior.begin;
        if (!f.controls.invert) {
            WeightKept<Alpha>(pixel, cov, coverage.stride, count);
        } else if (ids.stride == int64_t(sizeof(Id)) && coverage.stride == int64_t(sizeof(float))) {
            WeightInterior<Alpha, Id, true>(pixel, cov, coverage.stride, ids.up + at, ids.mid + at,
                                            ids.down + at, ids.stride, ids.upOk, ids.midOk,
                                            ids.downOk, count, f.controls.chosenId);
        } else {
            WeightInterior<Alpha, Id, false>(pixel, cov, coverage.stride, ids.up + at, ids.mid + at,
                                             ids.down + at, ids.stride, ids.upOk, ids.midOk,
                                             ids.downOk, count, f.controls.chosenId);
        }
    }
    edge(interior.end, span.end);
}

template <typename Alpha, typename Id>
HostErr WeightRows(const RenderFrame& f, const ChannelChunk& coverageChunk) {
    const HostInput* in = f.in;
    for (int32_t y = 0; y < f.height; ++y) {
        // As in the matte pass: no pixel to address without columns, every row reported.
        if (f.width > 0) {
            WeightRow<Alpha, Id>(f, coverageChunk, y);
        }
        if (const HostErr e =
                in->progress(in->effectRef, WrappingAdd(in->layerHeight, y), f.progressTotal)) {
            return e;
        }
    }
    return ErrNone;
}

} // namespace

template <typename Alpha> HostErr CoveragePass(const RenderFrame& f) {
    const HostInput* in = f.in;
    uint8_t found = 0;
    ChannelRef ref{};
    ChannelDesc desc{};
    if (const HostErr e = f.channels->FindChannelByType(in->effectRef, 0, ChannelTypeCoverage,
                                                        &found, &ref, &desc)) {
        return e;
    }
    if (found == 0) {
        return ErrNone;
    }
    ChannelChunk chunk{};
    if (const HostErr e =
            f.channels->CheckoutChannel(in->effectRef, &ref, in->currentTime, in->timeStep,
                                        in->timeScale, desc.dataType, &chunk)) {
        return e;
    }
    // No data-type gate: a chunk of another type than 32-bit float has no coverage sample, and
    // the rows stay as they are.
    const HostErr result = WithIdSampleType(*f.controls.idKind, [&](auto sample) {
        return WeightRows<Alpha, decltype(sample)>(f, chunk);
    });
    const HostErr checkin = f.channels->CheckinChannel(in->effectRef, &ref, &chunk);
    return result != ErrNone ? result : checkin;
}

template HostErr CoveragePass<uint8_t>(const RenderFrame&);
template HostErr CoveragePass<uint16_t>(const RenderFrame&);
template HostErr CoveragePass<uint32_t>(const RenderFrame&);

} // namespace zarnith
