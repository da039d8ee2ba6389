/*
 * Builds the channels that make a set of IDs look like one ID, and puts them into a layer for a
 * while. PresentSelection chooses the way: with ranks it sums the chosen coverage of each pixel
 * and makes an ID and a coverage channel, otherwise it looks each pixel's ID up in a table and
 * makes an ID channel alone. ChannelsPresented then exchanges the results with the layer's
 * channels and undoes this when destroyed. The pixel passes run on row blocks that write separate
 * pixels, so they need no locks.
 */
#include "layerio/selection_channels.h"

#include <algorithm>

#include "layerio/cryptomatte_channels.h"
#include "layerio/parallel_rows.h"

namespace layerio {
namespace {

// A pixel is wholly chosen when its chosen coverage reaches its alpha to this share: renderers
// sum sample weights in floats, so a pixel wholly inside an object can fall short of its alpha by
// a rounding.
constexpr float WholeShare = 1.0f - 1.0f / 1024.0f;

// Id must have the size of the channel's stored values. The callers index pixels as y × width + x,
// so rows must follow each other without padding.
template <typename Id> const Id* IdsOf(const refhost::Channel& c) {
    return reinterpret_cast<const Id*>(c.bytes.data());
}
template <typename Id> Id* IdsOf(refhost::Channel& c) {
    return reinterpret_cast<Id*>(c.bytes.data());
}

// Marks the pixels whose ID is chosen (a table by ID value).
template <typename Id>
void MarkByTable(const refhost::Channel& ids, const std::vector<uint8_t>& chosen, Id mark, Id other,
                 refhost::Channel& out) {
    // IDs index `chosen` unchecked, so the table must have an entry for every value in `ids`.
    const Id* in = IdsOf<Id>(ids);
    Id* served = IdsOf<Id>(out);
    const size_t width = size_t(ids.width);
    ForEachRowBlock(ids.height, ids.width, [&](int32_t y0, int32_t y1) {
        for (size_t i = size_t(y0) * width; i < size_t(y1) * width; ++i) {
            served[i] = chosen[in[i]] != 0 ? mark : other;
        }
    });
}

// The exact matte: marks and coverage from every rank (see the header).
template <typename Id>
void MarkByRanks(const Layer& layer, const refhost::Channel& ids, const IdRanks& ranks,
                 const std::vector<uint8_t>& chosenKey, bool zeroChosen, bool invert, Id mark,
                 Id other, refhost::Channel& out, refhost::Channel& coverage) {
    const Id* rank0 = IdsOf<Id>(ids);
    Id* served = IdsOf<Id>(out);
    float* share = reinterpret_cast<float*>(coverage.bytes.data());
    const size_t width = size_t(ranks.width);
    ForEachRowBlock(ranks.height, ranks.width, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const PixelF32* p = layer.colour.pixels<PixelF32>(y);
            const size_t row = size_t(y) * width;
            // The entries of a row's pixels lie one after another, and rowStart lets a block begin
            // without counting the pixels above it. If a row starts at entry 10 with counts 2, 0,
            // 3, its third pixel has entries 12 to 14.
            uint64_t entry = ranks.rowStart[size_t(y)];
            for (size_t x = 0; x < width; ++x) {
                const size_t i = row + x;
                const float a = p[x].alpha;
                float s = 0.0f;
                // `entry` moves on for unchosen keys too; otherwise the next pixel would read this
                // one's entries.
                for (uint8_t k = ranks.counts[i]; k > 0; --k, ++entry) {
                    s += chosenKey[ranks.keys[entry]] != 0 ? ranks.coverage[entry] : 0.0f;
                }
                // A pixel without a rank-0 ID has its whole alpha counted as chosen, which makes
                // it pass the whole-pixel test below.
                if (zeroChosen && rank0[i] == 0) {
                    s = std::max(s, a);
                }
                // Avoids dividing by zero where the pixel is transparent.
                const float over = a > 0.0f ? s / a : 0.0f;
                bool marked = false;
                float c = 0.0f;
                if (!invert) {
                    // With s 0.3 and a 0.6 the pixel is marked and its coverage is 0.5, which the
                    // effect turns back into 0.6 × 0.5 = 0.3.
                    marked = s > 0.0f;
                    c = std::clamp(over, 0.0f, 1.0f);
                } else {
                    // The test s > 0 keeps transparent pixels with nothing chosen from being
                    // marked, as 0 >= 0 holds. At alpha 1 the limit is about 0.99902: s 0.9995 is
                    // marked, while s 0.6 is not and gets coverage 0.4.
                    marked = s > 0.0f && s >= a * WholeShare;
                    c = a > 0.0f ? std::clamp(1.0f - over, 0.0f, 1.0f) : 1.0f;
                }
                served[i] = marked ? mark : other;
                share[i] = c;
            }
        }
    });
}

template <typename Id>
void Present(const Layer& layer, AuxKind kind, const refhost::Channel& ids,
             const Selection& selection, const IdRanks* ranks, bool invert,
             PresentedSelection& out) {
    const AuxKindInfo& k = Info(kind);
    const Id mark = Id(out.id);
    // Must differ from `mark`, or every pixel would look chosen: 1 when the selection ID is 0,
    // else 0.
    const Id other = Id(out.id == 0 ? 1 : 0);
    refhost::Channel served =
        refhost::MakeChannel(k.channelType, k.dataType, ids.width, ids.height, ids.name);
    if (ranks == nullptr) {
        std::vector<uint8_t> chosen(size_t(k.maxId) + 1, 0);
        for (const uint32_t n : selection.numbers) {
            // Larger numbers are beyond the table and are left out.
            if (n <= k.maxId) {
                chosen[n] = 1;
            }
        }
        MarkByTable<Id>(ids, chosen, mark, other, served);
        out.channels.push_back(std::move(served));
        return;
    }
    // Indexed by rank key, where keys 1 to `numbered` are the ID numbers themselves. Number 0 has
    // no key and is passed on as a flag.
    std::vector<uint8_t> chosenKey(ranks->keyCount(), 0);
    bool zeroChosen = false;
    for (const uint32_t n : selection.numbers) {
        if (n == 0) {
            zeroChosen = true;
        } else if (n <= ranks->numbered) {
            chosenKey[n] = 1;
        }
    }
    refhost::Channel coverage = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, ids.width,
                                                     ids.height, "selection coverage");
    MarkByRanks<Id>(layer, ids, *ranks, chosenKey, zeroChosen, invert, mark, other, served,
                    coverage);
    out.channels.push_back(std::move(served));
    out.channels.push_back(std::move(coverage));
}

} // namespace

PresentedSelection PresentSelection(const Layer& layer, AuxKind kind, const Selection& selection,
                                    bool coverage, bool invert) {
    PresentedSelection out;
    // An empty set: a selection ID that no pixel carries.
    out.id = selection.numbers.empty() ? 1 : selection.id();
    const refhost::Channel* ids = layer.find(Info(kind).channelType);
    if (ids == nullptr) {
        return out;
    }
    const IdRanks* ranks = coverage ? FindIdRanks(layer, kind) : nullptr;
    // One ID without ranks needs no new channel. An empty set does go on, and gets a channel of
    // zeros while the selection ID is 1.
    if (ranks == nullptr && selection.numbers.size() == 1) {
        return out;
    }
    // The type must match the data type that Present gives the served channel: one byte for
    // materials, two for the other IDs.
    if (kind == AuxKind::Material) {
        Present<uint8_t>(layer, kind, *ids, selection, ranks, invert, out);
    } else {
        Present<uint16_t>(layer, kind, *ids, selection, ranks, invert, out);
    }
    return out;
}

// Both the layer and `channels` must outlive this object, and neither list may be reordered or
// resized meanwhile, as the slots hold positions in them.
ChannelsPresented::ChannelsPresented(Layer& layer, std::vector<refhost::Channel>& channels)
    : layer_(layer), channels_(channels) {
    for (size_t j = 0; j < channels_.size(); ++j) {
        refhost::Channel& c = channels_[j];
        const auto own =
            std::find_if(layer_.channels.begin(), layer_.channels.end(),
                         [&](const refhost::Channel& o) { return o.channelType == c.channelType; });
        if (own != layer_.channels.end()) {
            // The layer's own channel waits in `channels` until the destructor swaps it back.
            std::swap(*own, c);
            slots_.push_back({j, size_t(own - layer_.channels.begin())});
        } else {
            layer_.channels.push_back(std::move(c));
            slots_.push_back({j, Appended});
        }
    }
}

ChannelsPresented::~ChannelsPresented() {
    // Runs backwards because an appended channel is taken from the end of the layer's list: with
    // channels 0 and 1 both appended, 1 is at the back and must leave first.
    for (auto s = slots_.rbegin(); s != slots_.rend(); ++s) {
        if (s->layer == Appended) {
            channels_[s->presented] = std::move(layer_.channels.back());
            layer_.channels.pop_back();
        } else {
            std::swap(layer_.channels[s->layer], channels_[s->presented]);
        }
    }
}

} // namespace layerio
