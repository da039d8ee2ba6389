#include "zarnith/matte_pass.h"

#include "zarnith/channel_sample.h"
#include "zarnith/id_channel_kind.h"

namespace zarnith {
namespace {

// The pixels of one row whose samples are available: `count` pixels from `pixel`, their ID samples
// from `sample`, `stride` bytes apart (sizeof(Id) when Packed). Keeping is a mask, not a branch:
// IDs are noise at object edges, and a mispredicted branch per pixel costs more than the pass.
template <typename Alpha, typename Id, bool Packed>
void MatteSpan(unsigned char* __restrict pixel, const unsigned char* __restrict sample,
               int64_t stride, int32_t count, uint16_t chosenId, uint32_t invert) {
    using Word = WordOf<Alpha>;
    const int64_t step = Packed ? int64_t(sizeof(Id)) : stride;
    for (int32_t i = 0; i < count; ++i) {
        Id id;
        std::memcpy(&id, sample + int64_t(i) * step, sizeof(Id));
        const Word keep = Word(uint32_t(uint16_t(id) == chosenId) ^ invert);
        // All ones when kept; else the alpha bits are cleared and the colour bits kept.
        const Word mask = Word(Word(0) - keep) | Word(~AlphaBitsMask<Alpha>);
        unsigned char* p = pixel + int64_t(i) * PixelBytes<Alpha>;
        StoreWord<Alpha>(p, Word(LoadWord<Alpha>(p) & mask));
    }
}

template <typename Alpha, typename Id> void MatteRow(const RenderFrame& f, int32_t y) {
    const HostInput* in = f.in;
    unsigned char* row = OutputRow(*f.output, y);
    const SampleRow samples = SampleRowOf<Id>(f.idChunk, int64_t(y) - in->sourceOriginY);
    const ColumnSpan span = AvailableColumns(f.width, in->sourceOriginX, samples.count);
    // Pixels without a sample are cleared whatever Invert says.
    ClearAlpha<Alpha>(row, 0, span.begin);
    if (span.begin < span.end) {
        const unsigned char* sample =
            samples.first + (int64_t(span.begin) - in->sourceOriginX) * samples.stride;
        unsigned char* pixel = row + int64_t(span.begin) * PixelBytes<Alpha>;
        const int32_t count = span.end - span.begin;
        const uint32_t invert = f.controls.invert ? 1u : 0u;
        const uint16_t id = f.controls.chosenId;
        if (samples.stride == int64_t(sizeof(Id))) {
            MatteSpan<Alpha, Id, true>(pixel, sample, samples.stride, count, id, invert);
        } else {
            MatteSpan<Alpha, Id, false>(pixel, sample, samples.stride, count, id, invert);
        }
    }
    ClearAlpha<Alpha>(row, span.end, f.width);
}

template <typename Alpha, typename Id> HostErr MatteRows(const RenderFrame& f) {
    const HostInput* in = f.in;
    for (int32_t y = 0; y < f.height; ++y) {
        // A world without columns has no pixel to address (its row bytes may be anything), but
        // each of its rows is reported all the same.
        if (f.width > 0) {
            MatteRow<Alpha, Id>(f, y);
        }
        if (const HostErr e = in->progress(in->effectRef, y, f.progressTotal)) {
            return e;
        }
    }
    return ErrNone;
}

} // namespace

template <typename Alpha> HostErr MattePass(const RenderFrame& frame) {
    return WithIdSampleType(*frame.controls.idKind,
                            [&](auto sample) { return MatteRows<Alpha, decltype(sample)>(frame); });
}

template HostErr MattePass<uint8_t>(const RenderFrame&);
template HostErr MattePass<uint16_t>(const RenderFrame&);
template HostErr MattePass<uint32_t>(const RenderFrame&);

} // namespace zarnith
