/*
 * Names the IDs of a pass by a majority vote over pixels. The sample buffers are allocated and
 * handed to the reader as slices, the file is read, and finish() then counts, block by block, how
 * often each pass ID meets each rank-0 ID, merges the counts and looks the winners up in the
 * manifest. A fault recorded at construction or by fail() skips the vote and travels to the layer
 * as text instead.
 */
#include "layerio/pass_names.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "layerio/layer.h"
#include "layerio/parallel_rows.h"

namespace layerio {
namespace {

// A pass ID and the rank-0 Cryptomatte ID's bits (0: none) over one pixel, as one key.
uint64_t PairKey(uint32_t pass, uint32_t bits) {
    // Pass ID 3 with bits 0x3F800000 gives 0x000000033F800000; finish() splits the key again by
    // the same shift and mask.
    return (uint64_t(pass) << 32) | bits;
}

// The bits of a rank-0 sample that names an object, else 0: some coverage, and a finite ID other
// than 0 (no object).
uint32_t CoveringBits(float id, float coverage) {
    // Written as a negated comparison so that a NaN coverage also counts as none. The test against
    // 0.0f catches -0.0 too, whose bits are not zero.
    if (!(coverage > 0.0f) || id == 0.0f || !std::isfinite(id)) {
        return 0;
    }
    uint32_t bits = 0;
    // The bits are copied, not converted, because the manifest is looked up by the exact bit
    // pattern.
    std::memcpy(&bits, &id, sizeof bits);
    return bits;
}

// How many pixels each pair of pass ID and rank-0 ID covers, counted a run of equal neighbours at
// a time.
class PairCounts {
public:
    void add(uint64_t key) {
        // The map is touched only when the key changes, so a long stretch of one object costs one
        // lookup. The run still open at the end is not in the map until mergeInto() adds it.
        if (key != last_ && run_ > 0) {
            counts_[last_] += run_;
            run_ = 0;
        }
        last_ = key;
        ++run_;
    }
    // Adds the last run and the counts into `total`.
    void mergeInto(std::unordered_map<uint64_t, uint64_t>& total) {
        if (run_ > 0) {
            counts_[last_] += run_;
            run_ = 0;
        }
        for (const auto& [key, n] : counts_) {
            total[key] += n;
        }
    }

private:
    uint64_t last_ = 0;
    uint64_t run_ = 0;
    std::unordered_map<uint64_t, uint64_t> counts_;
};

} // namespace

PassNaming::PassNaming(Cryptomatte source, AuxKind kind, int32_t width, int32_t height)
    : source_(std::move(source)), kind_(kind), width_(width), height_(height) {}

PassNaming::PassNaming(AuxKind kind, std::string pass, std::string layer, std::string fault)
    : kind_(kind), pass_(std::move(pass)), fault_(std::move(fault)) {
    source_.layer.name = std::move(layer);
}

void PassNaming::fail(std::string fault) {
    fault_ = std::move(fault);
    ids_.reset();
    coverage_.reset();
}

void PassNaming::addSlices(const ExrInput& file, std::map<int, std::vector<ExrSlice>>& slices) {
    const size_t count = size_t(width_) * size_t(height_);
    const size_t row = size_t(width_) * sizeof(float);
    // Zero-filled, so a sample that the read leaves untouched counts as no object. The slices hold
    // raw pointers into both buffers, which therefore must stay allocated until the read is over.
    ids_.reset(new float[count]());
    coverage_.reset(new float[count]());
    const CryptomatteRank& rank0 = source_.ranks.front();
    slices[file.find(rank0.id)->part].push_back(
        {rank0.id, Imf::FLOAT, reinterpret_cast<char*>(ids_.get()), sizeof(float), row});
    slices[file.find(rank0.coverage)->part].push_back(
        {rank0.coverage, Imf::FLOAT, reinterpret_cast<char*>(coverage_.get()), sizeof(float), row});
}

void PassNaming::finish(Layer& layer) {
    PassNames out;
    out.kind = kind_;
    out.layer = source_.layer.name;
    const refhost::Channel* pass = layer.find(Info(kind_).channelType);
    out.pass = pass != nullptr ? pass->name : pass_;
    // Without a pass channel and without a fault nothing is added to the layer; with a fault the
    // entry is added, its names empty.
    if (!fault_.empty() || pass == nullptr) {
        ids_.reset();
        coverage_.reset();
        out.fault = fault_;
        if (!fault_.empty()) {
            layer.passNames.push_back(std::move(out));
        }
        return;
    }
    // Material IDs are read as one byte a pixel, those of other kinds as two.
    const bool eightBit = kind_ == AuxKind::Material;
    std::unordered_map<uint64_t, uint64_t> pairs;
    std::mutex merge;
    ForEachRowBlock(height_, width_, [&](int32_t y0, int32_t y1) {
        // Each block counts into its own map and takes the lock only once, to merge. The merge
        // adds sums, so the order in which blocks end does not matter.
        PairCounts counts;
        for (int32_t y = y0; y < y1; ++y) {
            const unsigned char* row = pass->bytes.data() + size_t(y) * size_t(pass->rowBytes);
            const auto* row16 = reinterpret_cast<const uint16_t*>(row);
            const float* id = ids_.get() + size_t(y) * size_t(width_);
            const float* coverage = coverage_.get() + size_t(y) * size_t(width_);
            for (int32_t x = 0; x < width_; ++x) {
                const uint32_t passId = eightBit ? row[x] : row16[x];
                counts.add(PairKey(passId, CoveringBits(id[x], coverage[x])));
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        counts.mergeInto(pairs);
    });
    ids_.reset();
    coverage_.reset();

    // Per pass ID: its pixels, and the rank-0 ID that covers most of them.
    struct Tally {
        uint64_t pixels = 0;
        uint64_t most = 0;
        uint32_t bits = 0;
    };
    std::map<uint32_t, Tally> tallies;
    for (const auto& [key, n] : pairs) {
        const auto passId = uint32_t(key >> 32);
        const auto bits = uint32_t(key & 0xFFFFFFFFu);
        if (passId == 0) {
            continue; // no object
        }
        Tally& t = tallies[passId];
        // Pixels that no object covers count here but can never win, so they weigh against a name.
        t.pixels += n;
        // On equal counts the smaller bits win, which keeps the tally independent of the unordered
        // map's order.
        if (bits != 0 && (n > t.most || (n == t.most && bits < t.bits))) {
            t.most = n;
            t.bits = bits;
        }
    }
    std::unordered_map<uint32_t, const std::string*> nameOfBits;
    for (const ManifestEntry& e : source_.manifest) {
        // emplace keeps the first entry when two share the same bits. The pointers refer to the
        // manifest in source_, which stays unchanged while they are used.
        nameOfBits.emplace(e.bits, &e.name);
    }
    for (const auto& [passId, t] : tallies) {
        // Strictly more than half is needed: of 10 pixels, 6 under one ID name the pass ID (12 >
        // 10), 5 do not. The tallies are walked in ascending order, which leaves `unnamed` sorted
        // for the binary search in leftUnnamed().
        if (2 * t.most <= t.pixels) {
            out.unnamed.push_back(passId);
            continue;
        }
        const auto found = nameOfBits.find(t.bits);
        // An ID that the manifest does not list is shown by its hex form instead.
        out.names.emplace(passId, found != nameOfBits.end() ? *found->second : HexId(t.bits));
    }
    layer.passNames.push_back(std::move(out));
}

const PassNames* FindPassNames(const Layer& layer, AuxKind kind) {
    for (const PassNames& n : layer.passNames) {
        if (n.kind == kind) {
            return &n;
        }
    }
    return nullptr;
}

} // namespace layerio
