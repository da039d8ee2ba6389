#include "zarnith/coverage_pass.h"

#include "zarnith/channel_sample.h"
#include "zarnith/id_channel_kind.h"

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
    for (int32_t i = 0; i < count; ++i) {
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
        if (ids.stride == int64_t(sizeof(Id)) && coverage.stride == int64_t(sizeof(float))) {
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
