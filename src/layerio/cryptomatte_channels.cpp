/*
 * Turns the ID and coverage samples of a Cryptomatte layer into numbered channels, a table of
 * names and, if the plan asks for every rank, lists of the ranks covering each pixel. addSlices
 * must run first, then the read that fills its planes, then finish, which also needs the layer's
 * colour. finish goes over the rows twice in parallel: the first pass collects IDs and counts, a
 * serial step gives out the numbers, and the second pass writes the results. FindIdNames and
 * FindIdRanks look these up afterwards by kind.
 */
#include "layerio/cryptomatte_channels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "layerio/file_error.h"
#include "layerio/layer.h"
#include "layerio/parallel_rows.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// Nine significant digits are enough to tell any two floats apart.
std::string FloatText(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

// IDs are compared and hashed as bits, and memcpy reads them without breaking the aliasing rules.
uint32_t BitsOf(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Whether a sample names an object: some coverage, and a finite ID other than 0 (no object).
bool Covered(float id, float coverage) {
    // A NaN coverage fails the first comparison, and -0.0f equals 0.0f. An ID that passes
    // therefore never has the bits 0, which the caches below use to mean "none yet".
    return coverage > 0.0f && id != 0.0f && std::isfinite(id);
}

// IDs seen in a block of rows, looked up once per run of equal neighbours.
class IdsSeen {
public:
    template <typename Known> void add(uint32_t bits, const Known& known) {
        // Neighbouring pixels mostly show the same object, so this comparison saves a hash lookup
        // for each pixel of a run.
        if (bits != last_) {
            last_ = bits;
            if (known.count(bits) == 0) {
                set_.insert(bits);
            }
        }
    }
    const std::unordered_set<uint32_t>& set() const { return set_; }

private:
    uint32_t last_ = 0;
    std::unordered_set<uint32_t> set_;
};

// A plane of zeros for the library to read samples into (a part's data window may leave some out),
// its pages first touched on all cores rather than by one thread.
std::unique_ptr<float[]> ZeroPlane(int32_t width, int32_t height) {
    // new float[n] leaves the values unset, so it is the fill below that first writes the pages.
    std::unique_ptr<float[]> plane(new float[size_t(width) * size_t(height)]);
    ForEachRowBlock(height, width, [&](int32_t y0, int32_t y1) {
        std::fill(plane.get() + size_t(y0) * size_t(width),
                  plane.get() + size_t(y1) * size_t(width), 0.0f);
    });
    return plane;
}

} // namespace

// plan_ is declared first and so is initialised first. The initialisers after it must read plan_,
// since the parameter has been moved from.
CryptomatteChannels::CryptomatteChannels(IdSourcePlan::FromCryptomatte plan,
                                         const CryptomatteRequest& request, int32_t width,
                                         int32_t height)
    : plan_(std::move(plan)), limit_(SelectableNames(plan_.kind, request)),
      allRanks_(plan_.everyRank), width_(width), height_(height) {}

void CryptomatteChannels::addSlices(const ExrInput& file,
                                    std::map<int, std::vector<ExrSlice>>& slices) {
    const size_t row = size_t(width_) * sizeof(float);
    // MaxCryptomatteRanks also sizes the per-rank caches in finish, so reading more ranks than
    // that would overrun them. Three rank layers give 6 ranks, cut to that maximum if it is lower;
    // without everyRank only rank 0 is read.
    const size_t ranks =
        allRanks_ ? std::min(plan_.source.ranks.size(), size_t(MaxCryptomatteRanks)) : 1;
    ids_.clear();
    coverage_.clear();
    for (size_t r = 0; r < ranks; ++r) {
        const CryptomatteRank& rank = plan_.source.ranks[r];
        ids_.push_back(ZeroPlane(width_, height_));
        coverage_.push_back(ZeroPlane(width_, height_));
        // The slices keep raw pointers into the planes. They stay valid while the vectors grow,
        // because only the unique_ptrs move, but they end when finish releases the planes. The
        // file must be the one whose channels gave the ranks, as the result of find is used
        // unchecked.
        slices[file.find(rank.id)->part].push_back(
            {rank.id, Imf::FLOAT, reinterpret_cast<char*>(ids_[r].get()), sizeof(float), row});
        slices[file.find(rank.coverage)->part].push_back(
            {rank.coverage, Imf::FLOAT, reinterpret_cast<char*>(coverage_[r].get()), sizeof(float),
             row});
    }
}

void CryptomatteChannels::finish(Layer& layer) {
    const Cryptomatte& source = plan_.source;
    const CryptomatteRank& rank0 = source.ranks.front();
    const size_t width = size_t(width_);
    const size_t count = width * size_t(height_);
    const size_t rankCount = ids_.size();
    const float* id0 = ids_[0].get();
    const float* cov0 = coverage_[0].get();

    std::unordered_map<uint32_t, uint32_t> keyOf; // an ID's bits: its number, or its key
    for (size_t i = 0; i < source.manifest.size(); ++i) {
        // Numbers start at 1 because 0 means no object. ParseManifest refuses two names with one
        // ID, so no entry is dropped here.
        keyOf.emplace(source.manifest[i].bits, uint32_t(i + 1));
    }

    // First pass: the rank-0 IDs are finite; which IDs the manifest does not name; how many ranks
    // cover each pixel and each row.
    IdRanks ranks;
    ranks.kind = plan_.kind;
    ranks.width = width_;
    ranks.height = height_;
    if (allRanks_) {
        ranks.counts.assign(count, 0);
        // One slot more than there are rows: the first pass puts the count of row y into slot y +
        // 1, and the sums made later turn the counts into offsets.
        ranks.rowStart.assign(size_t(height_) + 1, 0);
    }
    std::mutex merge;
    size_t firstBad = count;
    std::unordered_set<uint32_t> unnamedSet, otherSet;
    // Blocks run at the same time. They only read keyOf and write rows of their own; what they
    // share is merged under the lock at the end.
    ForEachRowBlock(height_, width_, [&](int32_t y0, int32_t y1) {
        size_t bad = count;
        IdsSeen unnamed, other;
        for (int32_t y = y0; y < y1; ++y) {
            uint64_t rowEntries = 0;
            for (size_t i = size_t(y) * width; i < size_t(y + 1) * width; ++i) {
                // This holds for every pixel, covered or not. In higher ranks a sample that is not
                // finite is merely skipped by Covered.
                if (!std::isfinite(id0[i])) {
                    bad = std::min(bad, i);
                }
                if (Covered(id0[i], cov0[i])) {
                    unnamed.add(BitsOf(id0[i]), keyOf);
                }
                if (!allRanks_) {
                    continue;
                }
                uint8_t covering = 0;
                for (size_t r = 0; r < rankCount; ++r) {
                    const float id = ids_[r][i];
                    if (Covered(id, coverage_[r][i])) {
                        ++covering;
                        // Rank 0 is counted above but not collected again, since its IDs are
                        // already in `unnamed`.
                        if (r > 0) {
                            other.add(BitsOf(id), keyOf);
                        }
                    }
                }
                ranks.counts[i] = covering;
                rowEntries += covering;
            }
            if (allRanks_) {
                ranks.rowStart[size_t(y) + 1] = rowEntries;
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        // Taking the lowest index makes the message name the same pixel however the rows were
        // divided among threads.
        firstBad = std::min(firstBad, bad);
        unnamedSet.insert(unnamed.set().begin(), unnamed.set().end());
        otherSet.insert(other.set().begin(), other.set().end());
    });
    // An index splits into column and row: 1925 at a width of 1920 is pixel (5, 1).
    if (firstBad < count) {
        throw FileError(layer.source + ": channel " + ShownText(rank0.id) + " holds " +
                        FloatText(id0[firstBad]) + " at pixel (" +
                        std::to_string(firstBad % width) + ", " + std::to_string(firstBad / width) +
                        "), which is no Cryptomatte ID");
    }

    // Numbers: the manifest's names in order, then the rank-0 IDs it does not name.
    IdNames names;
    names.kind = plan_.kind;
    names.layer = source.layer.name;
    for (const ManifestEntry& e : source.manifest) {
        names.names.push_back(e.name);
        names.bits.push_back(e.bits);
    }
    names.named = names.names.size();
    std::vector<uint32_t> unnamed(unnamedSet.begin(), unnamedSet.end());
    // The set has no dependable order, so sorting is what makes the numbers repeatable. Order by
    // bits is also order by hex text, as HexId writes a fixed eight digits.
    std::sort(unnamed.begin(), unnamed.end());
    for (const uint32_t bits : unnamed) {
        names.names.push_back(HexId(bits));
        names.bits.push_back(bits);
        // The size after the push is the number counted from 1: after a manifest of 3 names the
        // first unnamed ID becomes 4.
        keyOf[bits] = uint32_t(names.names.size());
    }
    // This must come before the second pass, which narrows the numbers to 8 or 16 bits. The
    // manifest's own limit cannot replace it, since unnamed IDs count here too.
    if (names.names.size() > limit_) {
        const AuxKindInfo& k = Info(plan_.kind);
        throw FileError(layer.source + ": Cryptomatte layer " + ShownText(source.layer.name) +
                        " has " + std::to_string(names.names.size()) + " " + k.word + " IDs (" +
                        std::to_string(names.named) + " in its manifest), more than the " +
                        std::to_string(limit_) + " that can be chosen");
    }
    ranks.numbered = names.names.size();
    for (const uint32_t bits : otherSet) {
        // An ID missing from the manifest may still be rank 0 at some other pixel and so have a
        // number by now. Only the remaining ones become extras.
        if (keyOf.count(bits) == 0) {
            ranks.extraBits.push_back(bits);
        }
    }
    std::sort(ranks.extraBits.begin(), ranks.extraBits.end());
    for (size_t i = 0; i < ranks.extraBits.size(); ++i) {
        // Extra keys follow the numbered ones: with 5 numbered IDs the first extra has key 6. They
        // appear in the rank lists but never in the ID channel.
        keyOf[ranks.extraBits[i]] = uint32_t(ranks.numbered + 1 + i);
    }
    if (allRanks_) {
        for (size_t y = 0; y < size_t(height_); ++y) {
            // Row counts 2, 0, 3 are stored as 0, 2, 0, 3 and become the offsets 0, 2, 2, 5. The
            // last is the total that sizes the arrays below.
            ranks.rowStart[y + 1] += ranks.rowStart[y];
        }
        ranks.keys.resize(ranks.rowStart.back());
        ranks.coverage.resize(ranks.rowStart.back());
    }

    // Second pass: the numbers, the coverage over alpha, and the ranks by key.
    const AuxKindInfo& k = Info(plan_.kind);
    refhost::Channel ids =
        refhost::MakeChannel(k.channelType, k.dataType, width_, height_, rank0.id);
    refhost::Channel coverage;
    if (plan_.coverage) {
        coverage =
            refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, width_, height_, rank0.coverage);
    }
    auto* ids8 = ids.bytes.data();
    auto* ids16 = reinterpret_cast<uint16_t*>(ids.bytes.data());
    auto* share = reinterpret_cast<float*>(coverage.bytes.data());
    ForEachRowBlock(height_, width_, [&](int32_t y0, int32_t y1) {
        // Each rank has its own cache, because ranks of one pixel hold different IDs and would
        // keep evicting each other. The zeros match no covered ID.
        uint32_t lastBits[MaxCryptomatteRanks] = {};
        uint32_t lastKey[MaxCryptomatteRanks] = {};
        const auto keyAt = [&](size_t r, float id) {
            const uint32_t bits = BitsOf(id);
            if (bits != lastBits[r]) {
                lastBits[r] = bits;
                // The first pass gathered the covered IDs of the ranks read, so each has a key by
                // now. at() only reads the map, which lets the blocks share it.
                lastKey[r] = keyOf.at(bits);
            }
            return lastKey[r];
        };
        for (int32_t y = y0; y < y1; ++y) {
            const PixelF32* p = layer.colour.pixels<PixelF32>(y);
            const size_t row = size_t(y) * width;
            // Each row writes from its own offset, so the blocks never touch the same entries.
            // This works only while both passes decide with the same Covered test.
            uint64_t entry = allRanks_ ? ranks.rowStart[size_t(y)] : 0;
            for (size_t x = 0; x < width; ++x) {
                const size_t i = row + x;
                const uint32_t number = Covered(id0[i], cov0[i]) ? keyAt(0, id0[i]) : 0;
                if (plan_.kind == AuxKind::Material) {
                    ids8[i] = uint8_t(number);
                } else {
                    ids16[i] = uint16_t(number);
                }
                if (plan_.coverage) {
                    const float a = p[x].alpha;
                    // Coverage 0.3 under alpha 0.6 gives 0.5. The next line cuts quotients above 1
                    // and turns a negative one or a NaN into 0.
                    const float s = a > 0.0f ? cov0[i] / a : 0.0f;
                    share[i] = s > 0.0f ? std::min(s, 1.0f) : 0.0f;
                }
                if (!allRanks_) {
                    continue;
                }
                for (size_t r = 0; r < rankCount; ++r) {
                    const float id = ids_[r][i];
                    const float c = coverage_[r][i];
                    if (Covered(id, c)) {
                        ranks.keys[entry] = keyAt(r, id);
                        ranks.coverage[entry] = c;
                        ++entry;
                    }
                }
            }
        }
    });
    // The planes are no longer needed and can be large. Another finish would need addSlices and a
    // read first.
    ids_.clear();
    coverage_.clear();
    layer.channels.push_back(std::move(ids));
    if (plan_.coverage) {
        layer.channels.push_back(std::move(coverage));
    }
    layer.idNames.push_back(std::move(names));
    if (allRanks_) {
        layer.idRanks.push_back(std::move(ranks));
    }
}

// The pointer leads into layer.idNames and holds only until that vector changes.
const IdNames* FindIdNames(const Layer& layer, AuxKind kind) {
    for (const IdNames& n : layer.idNames) {
        if (n.kind == kind) {
            return &n;
        }
    }
    return nullptr;
}

const IdRanks* FindIdRanks(const Layer& layer, AuxKind kind) {
    for (const IdRanks& r : layer.idRanks) {
        if (r.kind == kind) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace layerio
