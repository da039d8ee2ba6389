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
#include "layerio/frame_memory.h"
#include "layerio/layer.h"
#include "layerio/parallel_rows.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

std::string FloatText(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

uint32_t BitsOf(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Whether a sample names an object: some coverage, and a finite ID other than 0 (no object).
bool Covered(float id, float coverage) {
    return coverage > 0.0f && id != 0.0f && std::isfinite(id);
}

// IDs seen in a block of rows, looked up once per run of equal neighbours.
class IdsSeen {
public:
    template <typename Known> void add(uint32_t bits, const Known& known) {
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
    std::unique_ptr<float[]> plane(new float[size_t(width) * size_t(height)]);
    ForEachRowBlock(height, width, [&](int32_t y0, int32_t y1) {
        std::fill(plane.get() + size_t(y0) * size_t(width),
                  plane.get() + size_t(y1) * size_t(width), 0.0f);
    });
    return plane;
}

} // namespace

CryptomatteChannels::CryptomatteChannels(IdSourcePlan::FromCryptomatte plan,
                                         const CryptomatteRequest& request, int32_t width,
                                         int32_t height)
    : plan_(std::move(plan)), limit_(SelectableNames(plan_.kind, request)),
      allRanks_(plan_.everyRank), width_(width), height_(height) {}

void CryptomatteChannels::addSlices(const ExrInput& file,
                                    std::map<int, std::vector<ExrSlice>>& slices) {
    const size_t row = size_t(width_) * sizeof(float);
    const CryptomatteRank& rank = plan_.source.ranks.front();
    ids_ = ZeroPlane(width_, height_);
    coverage_ = ZeroPlane(width_, height_);
    slices[file.find(rank.id)->part].push_back(
        {rank.id, Imf::FLOAT, reinterpret_cast<char*>(ids_.get()), sizeof(float), row});
    slices[file.find(rank.coverage)->part].push_back(
        {rank.coverage, Imf::FLOAT, reinterpret_cast<char*>(coverage_.get()), sizeof(float), row});
}

int32_t CryptomatteChannels::BandRows(const ExrInput& file,
                                      const IdSourcePlan::FromCryptomatte& plan, int32_t width,
                                      int32_t height) {
    const std::vector<CryptomatteRank>& ranks = plan.source.ranks;
    const int32_t chunkRows = LinesPerChunk(file, file.find(ranks.back().id)->part);
    const int64_t rowBytes = std::max<int64_t>(1, int64_t(ranks.size() - 1) * width * 8);
    // A band holds BandBytes of samples, and at least a chunk for each worker thread, so that
    // the library decodes on every core.
    const int64_t rows = std::max<int64_t>(BandBytes / rowBytes / chunkRows * chunkRows,
                                           int64_t(chunkRows) * WorkerThreads());
    return int32_t(std::max<int64_t>(1, std::min<int64_t>(rows, height)));
}

int64_t CryptomatteChannels::BandBytesFor(const ExrInput& file,
                                          const IdSourcePlan::FromCryptomatte& plan, int32_t width,
                                          int32_t height) {
    return int64_t(plan.source.ranks.size() - 1) * width * BandRows(file, plan, width, height) * 8;
}

void CryptomatteChannels::readRanks(const ExrInput& file, const Imath::Box2i& window) {
    if (!allRanks_) {
        return;
    }
    const std::vector<CryptomatteRank>& sourceRanks = plan_.source.ranks;
    const size_t width = size_t(width_);
    const size_t count = width * size_t(height_);
    const size_t rankCount = sourceRanks.size();
    const size_t others = rankCount - 1;
    const int32_t bandRows = BandRows(file, plan_, width_, height_);
    const size_t bandSamples = others * width * size_t(std::min(bandRows, height_));
    std::vector<float> bandIds(bandSamples);
    std::vector<float> bandCoverage(bandSamples);
    const size_t rankStride = width * size_t(std::min(bandRows, height_));

    ranks_ = IdRanks();
    ranks_.kind = plan_.kind;
    ranks_.width = width_;
    ranks_.height = height_;
    ranks_.counts.assign(count, 0);
    ranks_.rowStart.assign(size_t(height_) + 1, 0);
    // The most the ranks can hold, set aside but touched only as entries are kept.
    ranks_.keys.reserve(count * rankCount);
    ranks_.coverage.reserve(count * rankCount);
    otherIds_.clear();
    std::unordered_map<uint32_t, uint32_t> named;
    for (size_t i = 0; i < plan_.source.manifest.size(); ++i) {
        named.emplace(plan_.source.manifest[i].bits, uint32_t(i + 1));
    }
    std::mutex merge;
    const float* id0 = ids_.get();
    const float* cov0 = coverage_.get();
    // Each rank's ID and coverage samples of band row b (layer row y).
    const auto rowsOf = [&](int32_t b, int32_t y, std::vector<const float*>& ids,
                            std::vector<const float*>& coverage) {
        ids[0] = id0 + size_t(y) * width;
        coverage[0] = cov0 + size_t(y) * width;
        for (size_t r = 1; r < rankCount; ++r) {
            const size_t at = (r - 1) * rankStride + size_t(b) * width;
            ids[r] = bandIds.data() + at;
            coverage[r] = bandCoverage.data() + at;
        }
    };
    for (int32_t first = 0; first < height_; first += bandRows) {
        const int32_t end = std::min(height_, first + bandRows);
        std::fill(bandIds.begin(), bandIds.end(), 0.0f);
        std::fill(bandCoverage.begin(), bandCoverage.end(), 0.0f);
        std::map<int, std::vector<ExrSlice>> slices;
        for (size_t r = 1; r < rankCount; ++r) {
            const CryptomatteRank& rank = sourceRanks[r];
            const size_t at = (r - 1) * rankStride;
            slices[file.find(rank.id)->part].push_back(
                {rank.id, Imf::FLOAT, reinterpret_cast<char*>(bandIds.data() + at), sizeof(float),
                 width * sizeof(float)});
            slices[file.find(rank.coverage)->part].push_back(
                {rank.coverage, Imf::FLOAT, reinterpret_cast<char*>(bandCoverage.data() + at),
                 sizeof(float), width * sizeof(float)});
        }
        const Imath::Box2i band(Imath::V2i(window.min.x, window.min.y + first),
                                Imath::V2i(window.max.x, window.min.y + end - 1));
        for (const auto& [p, partSlices] : slices) {
            file.read(p, band, partSlices);
        }
        // How many ranks cover each pixel and each row; the IDs the manifest does not name.
        ForEachRowBlock(end - first, width_, [&](int32_t b0, int32_t b1) {
            IdsSeen other;
            std::vector<const float*> ids(rankCount), coverage(rankCount);
            for (int32_t b = b0; b < b1; ++b) {
                const int32_t y = first + b;
                rowsOf(b, y, ids, coverage);
                uint8_t* counts = ranks_.counts.data() + size_t(y) * width;
                uint64_t rowEntries = 0;
                for (size_t x = 0; x < width; ++x) {
                    uint8_t covering = Covered(ids[0][x], coverage[0][x]) ? 1 : 0;
                    for (size_t r = 1; r < rankCount; ++r) {
                        if (Covered(ids[r][x], coverage[r][x])) {
                            ++covering;
                            other.add(BitsOf(ids[r][x]), named);
                        }
                    }
                    counts[x] = covering;
                    rowEntries += covering;
                }
                ranks_.rowStart[size_t(y) + 1] = rowEntries;
            }
            std::lock_guard<std::mutex> lock(merge);
            otherIds_.insert(other.set().begin(), other.set().end());
        });
        for (int32_t y = first; y < end; ++y) {
            ranks_.rowStart[size_t(y) + 1] += ranks_.rowStart[size_t(y)];
        }
        ranks_.keys.resize(ranks_.rowStart[size_t(end)]);
        ranks_.coverage.resize(ranks_.rowStart[size_t(end)]);
        // The covering ranks, each with its ID's bits for a key until the keys are known.
        ForEachRowBlock(end - first, width_, [&](int32_t b0, int32_t b1) {
            std::vector<const float*> ids(rankCount), coverage(rankCount);
            for (int32_t b = b0; b < b1; ++b) {
                const int32_t y = first + b;
                rowsOf(b, y, ids, coverage);
                uint32_t* keys = ranks_.keys.data() + ranks_.rowStart[size_t(y)];
                float* shares = ranks_.coverage.data() + ranks_.rowStart[size_t(y)];
                for (size_t x = 0; x < width; ++x) {
                    for (size_t r = 0; r < rankCount; ++r) {
                        if (Covered(ids[r][x], coverage[r][x])) {
                            *keys++ = BitsOf(ids[r][x]);
                            *shares++ = coverage[r][x];
                        }
                    }
                }
            }
        });
    }
}

void CryptomatteChannels::finish(Layer& layer) {
    const Cryptomatte& source = plan_.source;
    const CryptomatteRank& rank0 = source.ranks.front();
    const size_t width = size_t(width_);
    const size_t count = width * size_t(height_);
    const float* id0 = ids_.get();
    const float* cov0 = coverage_.get();

    std::unordered_map<uint32_t, uint32_t> keyOf; // an ID's bits: its number, or its key
    for (size_t i = 0; i < source.manifest.size(); ++i) {
        keyOf.emplace(source.manifest[i].bits, uint32_t(i + 1));
    }

    // First pass: the rank-0 IDs are finite; which of them the manifest does not name.
    std::mutex merge;
    size_t firstBad = count;
    std::unordered_set<uint32_t> unnamedSet;
    ForEachRowBlock(height_, width_, [&](int32_t y0, int32_t y1) {
        size_t bad = count;
        IdsSeen unnamed;
        for (size_t i = size_t(y0) * width; i < size_t(y1) * width; ++i) {
            if (!std::isfinite(id0[i])) {
                bad = std::min(bad, i);
            }
            if (Covered(id0[i], cov0[i])) {
                unnamed.add(BitsOf(id0[i]), keyOf);
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        firstBad = std::min(firstBad, bad);
        unnamedSet.insert(unnamed.set().begin(), unnamed.set().end());
    });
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
    names.manifestFault = source.manifestFault;
    names.absentNames = std::move(absentNames_);
    for (const ManifestEntry& e : source.manifest) {
        names.names.push_back(e.name);
        names.bits.push_back(e.bits);
    }
    names.named = names.names.size();
    std::vector<uint32_t> unnamed(unnamedSet.begin(), unnamedSet.end());
    std::sort(unnamed.begin(), unnamed.end());
    for (const uint32_t bits : unnamed) {
        names.names.push_back(HexId(bits));
        names.bits.push_back(bits);
        keyOf[bits] = uint32_t(names.names.size());
    }
    if (names.names.size() > limit_) {
        const AuxKindInfo& k = Info(plan_.kind);
        throw FileError(layer.source + ": Cryptomatte layer " + ShownText(source.layer.name) +
                        " has " + std::to_string(names.names.size()) + " " + k.word + " IDs (" +
                        std::to_string(names.named) + " in its manifest), more than the " +
                        std::to_string(limit_) + " that can be chosen");
    }
    IdRanks& ranks = ranks_;
    ranks.numbered = names.names.size();
    ranks.extraBits.clear();
    for (const uint32_t bits : otherIds_) {
        if (keyOf.count(bits) == 0) {
            ranks.extraBits.push_back(bits);
        }
    }
    std::sort(ranks.extraBits.begin(), ranks.extraBits.end());
    for (size_t i = 0; i < ranks.extraBits.size(); ++i) {
        keyOf[ranks.extraBits[i]] = uint32_t(ranks.numbered + 1 + i);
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
        uint32_t lastBits = 0;
        uint32_t lastKey = 0;
        const auto keyOfBits = [&](uint32_t bits) {
            if (bits != lastBits) {
                lastBits = bits;
                lastKey = keyOf.at(bits);
            }
            return lastKey;
        };
        for (int32_t y = y0; y < y1; ++y) {
            const PixelF32* p = layer.colour.pixels<PixelF32>(y);
            const size_t row = size_t(y) * width;
            for (size_t x = 0; x < width; ++x) {
                const size_t i = row + x;
                const uint32_t number = Covered(id0[i], cov0[i]) ? keyOfBits(BitsOf(id0[i])) : 0;
                if (plan_.kind == AuxKind::Material) {
                    ids8[i] = uint8_t(number);
                } else {
                    ids16[i] = uint16_t(number);
                }
                if (plan_.coverage) {
                    const float a = p[x].alpha;
                    const float s = a > 0.0f ? cov0[i] / a : 0.0f;
                    share[i] = s > 0.0f ? std::min(s, 1.0f) : 0.0f;
                }
            }
        }
        if (!allRanks_) {
            return;
        }
        // The ranks' IDs, by key from their bits.
        for (uint64_t e = ranks.rowStart[size_t(y0)]; e < ranks.rowStart[size_t(y1)]; ++e) {
            ranks.keys[e] = keyOfBits(ranks.keys[e]);
        }
    });
    ids_.reset();
    coverage_.reset();
    layer.channels.push_back(std::move(ids));
    if (plan_.coverage) {
        layer.channels.push_back(std::move(coverage));
    }
    layer.idNames.push_back(std::move(names));
    if (allRanks_) {
        layer.idRanks.push_back(std::move(ranks_));
    }
}

void CryptomatteChannels::numberNamesInPixelsOnly() {
    std::vector<ManifestEntry>& manifest = plan_.source.manifest;
    if (manifest.size() <= limit_) {
        return;
    }
    const size_t count = size_t(width_) * size_t(height_);
    std::unordered_set<uint32_t> present;
    const float* id0 = ids_.get();
    const float* cov0 = coverage_.get();
    for (size_t i = 0; i < count; ++i) {
        if (Covered(id0[i], cov0[i])) {
            present.insert(BitsOf(id0[i]));
        }
    }
    std::vector<ManifestEntry> numbered;
    absentNames_.clear();
    for (ManifestEntry& e : manifest) {
        if (present.count(e.bits) > 0) {
            numbered.push_back(std::move(e));
        } else {
            absentNames_.push_back(std::move(e.name));
        }
    }
    manifest = std::move(numbered);
}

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
