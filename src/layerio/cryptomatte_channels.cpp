/*
 * Turns the samples of a Cryptomatte layer into an ID channel, an optional coverage channel, the
 * names behind the IDs and, on request, a list of the ranks covering each pixel. The calls depend
 * on order: addSlices supplies the buffers, the caller reads the file into them, readRanks gathers
 * the further ranks, and finish numbers the IDs and hands the results to the layer. IDs travel as
 * raw float bits until finish gives them compact numbers. Work on rows is spread over threads,
 * which write to separate ranges and merge their sets under a lock.
 */
#include "layerio/cryptomatte_channels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "layerio/file_error.h"
#include "layerio/frame_memory.h"
#include "layerio/layer.h"
#include "layerio/parallel_rows.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// Nine significant digits are enough to tell any two float32 values apart, so the message
// identifies the exact sample.
std::string FloatText(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

// IDs are compared and hashed by their bits, the form in which the manifest gives them; memcpy
// reads them without breaking the aliasing rules.
uint32_t BitsOf(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Whether a sample names an object: some coverage, and a finite ID other than 0 (no object).
bool Covered(float id, float coverage) {
    // A coverage that is not a number fails the first comparison and so counts as none. An ID of
    // negative zero equals 0 and is no object either.
    return coverage > 0.0f && id != 0.0f && std::isfinite(id);
}

// IDs seen in a block of rows, looked up once per run of equal neighbours.
class IdsSeen {
public:
    // Neighbouring pixels mostly repeat one ID, so remembering the last saves hash lookups. IDs
    // found in `known` are left out of the set. Bits of 0 match the initial last_ and would never
    // be recorded, which does no harm as callers add only covered IDs, and these are not 0.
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

// Whether the library writes every sample of `window` from `part`: its data window holds it.
bool Fills(const ExrInput& file, int part, const Imath::Box2i& window) {
    // Both boxes include their max corner, so equal edges still count as holding the window.
    const Imath::Box2i d = file.dataWindow(part);
    return d.min.x <= window.min.x && d.min.y <= window.min.y && d.max.x >= window.max.x &&
           d.max.y >= window.max.y;
}

// A plane of `samples` for the library to read samples into, zero-filled (its pages first touched
// on all cores rather than by one thread) where the part's data window leaves some out.
std::unique_ptr<float[]> Plane(size_t samples, size_t rowSamples, bool zero) {
    // new float[] leaves the samples uninitialised, so a caller that passes zero = false must be
    // sure that each sample is written before it is read.
    std::unique_ptr<float[]> plane(new float[samples]);
    if (zero) {
        // Planes of several ranks are treated as one tall image: 5 ranks of 1920 x 1080 samples
        // become 5400 rows. `samples` must be a multiple of rowSamples, or the remainder is not
        // cleared.
        const size_t rows = samples / std::max<size_t>(1, rowSamples);
        ForEachRowBlock(int32_t(rows), int32_t(rowSamples), [&](int32_t y0, int32_t y1) {
            std::fill(plane.get() + size_t(y0) * rowSamples, plane.get() + size_t(y1) * rowSamples,
                      0.0f);
        });
    }
    return plane;
}

// Frees planes of `samples` each, their pages returned to the system on all cores (one thread
// unmapping a frame's planes page by page takes milliseconds).
void Release(std::initializer_list<std::unique_ptr<float[]>*> planes, size_t samples) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t blocks = size_t(WorkerThreads()) * 4;
    for (std::unique_ptr<float[]>* plane : planes) {
        if (*plane == nullptr) {
            continue;
        }
        const uintptr_t begin = reinterpret_cast<uintptr_t>(plane->get());
        // The range is rounded inwards to whole pages, since the partial pages at either end may
        // hold other allocations. With 4096-byte pages, a plane beginning at 10000 has its first
        // whole page at 12288.
        const uintptr_t first = (begin + page - 1) / page * page;
        const uintptr_t last = (begin + samples * sizeof(float)) / page * page;
        // A plane with no more whole pages than blocks is simply freed; above that, each block has
        // at least one page.
        if (last > first + blocks * page) {
            const size_t pages = (last - first) / page;
            // The second argument stands for the row width, here the samples in one block at 1024
            // floats to a 4 KiB page.
            ForEachRowBlock(int32_t(blocks), int32_t(pages / blocks * 1024),
                            [&](int32_t b0, int32_t b1) {
                                // Neighbouring blocks compute their common boundary by the same
                                // formula, so no page is missed or dropped twice. Ten pages in
                                // four blocks split at 0, 2, 5, 7 and 10.
                                const uintptr_t from = first + pages * size_t(b0) / blocks * page;
                                const uintptr_t to = first + pages * size_t(b1) / blocks * page;
                                // The samples are lost here while the memory is still owned by the
                                // plane; reset below then gives the address range back.
                                madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
                            });
        }
        plane->reset();
    }
}

} // namespace

// limit_ and allRanks_ read plan_ rather than the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so plan_ must stay declared before
// both.
CryptomatteChannels::CryptomatteChannels(IdSourcePlan::FromCryptomatte plan,
                                         const CryptomatteRequest& request, int32_t width,
                                         int32_t height)
    : plan_(std::move(plan)), limit_(SelectableNames(plan_.kind, request)),
      allRanks_(plan_.everyRank), width_(width), height_(height) {}

// Adds the slices for rank 0, and for the further ranks too when that costs no additional pass
// over the file. The slices point into buffers owned by this object, so it must outlive the
// caller's read, and the samples are valid only after that read.
void CryptomatteChannels::addSlices(const ExrInput& file, const Imath::Box2i& window,
                                    std::map<int, std::vector<ExrSlice>>& slices) {
    const size_t width = size_t(width_);
    const size_t row = width * sizeof(float);
    const size_t count = width * size_t(height_);
    const std::vector<CryptomatteRank>& ranks = plan_.source.ranks;
    const CryptomatteRank& rank = ranks.front();
    // ID and coverage are looked up separately because they may lie in different parts, each with
    // its own data window.
    const int idPart = file.find(rank.id)->part;
    const int coveragePart = file.find(rank.coverage)->part;
    ids_ = Plane(count, width, !Fills(file, idPart, window));
    coverage_ = Plane(count, width, !Fills(file, coveragePart, window));
    slices[idPart].push_back(
        {rank.id, Imf::FLOAT, reinterpret_cast<char*>(ids_.get()), sizeof(float), row});
    slices[coveragePart].push_back(
        {rank.coverage, Imf::FLOAT, reinterpret_cast<char*>(coverage_.get()), sizeof(float), row});
    // When the ranks do not fit in one band of the full height, readRanks fetches them band by
    // band instead.
    if (!allRanks_ || ranks.size() < 2 || BandRows(file, plan_, width_, height_) < height_) {
        return;
    }
    // Every rank in one band: read with rank 0 where their parts are read anyway (each chunk
    // decoded once), with zeros only where a part's data window leaves samples out.
    bool fills = true;
    for (size_t r = 1; r < ranks.size(); ++r) {
        for (const std::string* name : {&ranks[r].id, &ranks[r].coverage}) {
            const int part = file.find(*name)->part;
            // A part that nobody reads yet would need a read of its own, so the ranks are left to
            // readRanks. This return comes before band_ is touched, so no half-prepared band
            // remains.
            if (slices.count(part) == 0) {
                return;
            }
            fills = fills && Fills(file, part, window);
        }
    }
    const size_t samples = (ranks.size() - 1) * count;
    // Rank r begins at (r - 1) * stride in both planes, as rank 0 has its own. One clear covers
    // all ranks, so a single part with a smaller window is enough to ask for it.
    band_.ids = Plane(samples, width, !fills);
    band_.coverage = Plane(samples, width, !fills);
    band_.stride = count;
    band_.rows = height_;
    // Tells readRanks that the caller's read fills the band, so that it neither allocates nor
    // reads again.
    band_.read = true;
    for (size_t r = 1; r < ranks.size(); ++r) {
        const size_t at = (r - 1) * count;
        slices[file.find(ranks[r].id)->part].push_back(
            {ranks[r].id, Imf::FLOAT, reinterpret_cast<char*>(band_.ids.get() + at), sizeof(float),
             row});
        slices[file.find(ranks[r].coverage)->part].push_back(
            {ranks[r].coverage, Imf::FLOAT, reinterpret_cast<char*>(band_.coverage.get() + at),
             sizeof(float), row});
    }
}

int32_t CryptomatteChannels::BandRows(const ExrInput& file,
                                      const IdSourcePlan::FromCryptomatte& plan, int32_t width,
                                      int32_t height) {
    const std::vector<CryptomatteRank>& ranks = plan.source.ranks;
    // The last rank's part stands for all of them when the chunk height is chosen.
    const int32_t chunkRows = LinesPerChunk(file, file.find(ranks.back().id)->part);
    // Each further rank takes 8 bytes a pixel, a float for the ID and one for the coverage: 5
    // ranks at width 1920 make 76800 bytes a row. The minimum of 1 avoids dividing by zero when
    // there is only rank 0.
    const int64_t rowBytes = std::max<int64_t>(1, int64_t(ranks.size() - 1) * width * 8);
    // A band holds BandBytes of samples, and at least a chunk for each worker thread, so that
    // the library decodes on every core.
    const int64_t rows = std::max<int64_t>(BandBytes / rowBytes / chunkRows * chunkRows,
                                           int64_t(chunkRows) * WorkerThreads());
    // The band never exceeds the image and is at least one row. With chunks of 16 rows, a budget
    // of 100 rows is cut to 96; 8 workers then raise it to 128, and an image 90 rows high brings
    // it down to 90.
    return int32_t(std::max<int64_t>(1, std::min<int64_t>(rows, height)));
}

// The memory that the band planes take, for a caller that must account for it before reading: 5
// further ranks, 1920 wide, in bands of 96 rows need 7372800 bytes.
int64_t CryptomatteChannels::BandBytesFor(const ExrInput& file,
                                          const IdSourcePlan::FromCryptomatte& plan, int32_t width,
                                          int32_t height) {
    return int64_t(plan.source.ranks.size() - 1) * width * BandRows(file, plan, width, height) * 8;
}

// Builds ranks_ in two passes over each band: the first counts the covering ranks, which fixes
// where each row's entries begin, and the second writes the entries there. Rank 0 must already
// have been read, since its samples are counted along with the others. The keys remain raw ID bits
// until fill replaces them.
void CryptomatteChannels::readRanks(const ExrInput& file, const Imath::Box2i& window) {
    if (!allRanks_) {
        return;
    }
    const std::vector<CryptomatteRank>& sourceRanks = plan_.source.ranks;
    const size_t width = size_t(width_);
    const size_t count = width * size_t(height_);
    const size_t rankCount = sourceRanks.size();
    const size_t others = rankCount - 1;
    if (!band_.read) {
        band_.rows = std::min(BandRows(file, plan_, width_, height_), height_);
        band_.stride = width * size_t(band_.rows);
        // Not cleared here, since the same planes serve every band and are cleared before each
        // read where needed.
        band_.ids = Plane(others * band_.stride, width, false);
        band_.coverage = Plane(others * band_.stride, width, false);
    }
    const int32_t bandRows = band_.rows;
    const size_t rankStride = band_.stride;
    float* const bandIds = band_.ids.get();
    float* const bandCoverage = band_.coverage.get();
    bool fills = true;
    for (size_t r = 1; r < rankCount; ++r) {
        fills = fills && Fills(file, file.find(sourceRanks[r].id)->part, window) &&
                Fills(file, file.find(sourceRanks[r].coverage)->part, window);
    }

    ranks_ = IdRanks();
    ranks_.kind = plan_.kind;
    ranks_.width = width_;
    ranks_.height = height_;
    ranks_.counts.resize(count); // each written once, by the pass that counts its row
    ranks_.rowStart.assign(size_t(height_) + 1, 0);
    // The most the ranks can hold, set aside but touched only as entries are kept.
    ranks_.keys.reserve(count * rankCount);
    ranks_.coverage.reserve(count * rankCount);
    otherIds_.clear();
    std::unordered_map<uint32_t, uint32_t> named;
    for (size_t i = 0; i < plan_.source.manifest.size(); ++i) {
        // Only whether an ID is present matters in this function; the numbers that pixels receive
        // come from number().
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
            // `b` counts rows within the band but `y` within the layer, because rank 0 is held for
            // the full height and the other ranks only for the current band.
            const size_t at = (r - 1) * rankStride + size_t(b) * width;
            ids[r] = bandIds + at;
            coverage[r] = bandCoverage + at;
        }
    };
    for (int32_t first = 0; first < height_; first += bandRows) {
        const int32_t end = std::min(height_, first + bandRows);
        if (!band_.read) {
            if (!fills) {
                // Where a data window is too small the library leaves samples unwritten, and
                // without this they would keep the previous band's values.
                std::fill(bandIds, bandIds + others * rankStride, 0.0f);
                std::fill(bandCoverage, bandCoverage + others * rankStride, 0.0f);
            }
            std::map<int, std::vector<ExrSlice>> slices;
            for (size_t r = 1; r < rankCount; ++r) {
                const CryptomatteRank& rank = sourceRanks[r];
                const size_t at = (r - 1) * rankStride;
                slices[file.find(rank.id)->part].push_back({rank.id, Imf::FLOAT,
                                                            reinterpret_cast<char*>(bandIds + at),
                                                            sizeof(float), width * sizeof(float)});
                slices[file.find(rank.coverage)->part].push_back(
                    {rank.coverage, Imf::FLOAT, reinterpret_cast<char*>(bandCoverage + at),
                     sizeof(float), width * sizeof(float)});
            }
            // The box includes its last row, hence the - 1. For a window beginning at y = 10, rows
            // 128 up to 256 of the layer are read as 138 to 265.
            const Imath::Box2i band(Imath::V2i(window.min.x, window.min.y + first),
                                    Imath::V2i(window.max.x, window.min.y + end - 1));
            for (const auto& [p, partSlices] : slices) {
                // One read per part takes all of its channels together, so a chunk is not decoded
                // once for each channel.
                file.read(p, band, partSlices);
            }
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
                    // A byte is wide enough for the count: FindRanks yields at most 100 layers of
                    // two ranks, so 200.
                    uint8_t covering = Covered(ids[0][x], coverage[0][x]) ? 1 : 0;
                    for (size_t r = 1; r < rankCount; ++r) {
                        if (Covered(ids[r][x], coverage[r][x])) {
                            ++covering;
                            // Rank 0's IDs are not collected here, because checkRankZero gathers
                            // the unnamed ones itself.
                            other.add(BitsOf(ids[r][x]), named);
                        }
                    }
                    counts[x] = covering;
                    rowEntries += covering;
                }
                // Stored one place further on, so that blocks write separate elements and the
                // running sum below can work in place.
                ranks_.rowStart[size_t(y) + 1] = rowEntries;
            }
            std::lock_guard<std::mutex> lock(merge);
            otherIds_.insert(other.set().begin(), other.set().end());
        });
        for (int32_t y = first; y < end; ++y) {
            // Turns the counts into offsets: rows with 3, 0 and 5 entries give 0, 3, 3, 8. It runs
            // on one thread and in order, since each row builds on the one before, including the
            // last row of the previous band.
            ranks_.rowStart[size_t(y) + 1] += ranks_.rowStart[size_t(y)];
        }
        // Stays within the capacity reserved above, so entries of earlier bands are not moved.
        ranks_.keys.resize(ranks_.rowStart[size_t(end)]);
        ranks_.coverage.resize(ranks_.rowStart[size_t(end)]);
        // The covering ranks, each with its ID's bits for a key until the keys are known.
        ForEachRowBlock(end - first, width_, [&](int32_t b0, int32_t b1) {
            std::vector<const float*> ids(rankCount), coverage(rankCount);
            for (int32_t b = b0; b < b1; ++b) {
                const int32_t y = first + b;
                rowsOf(b, y, ids, coverage);
                // Each row begins at its own offset, so blocks write without a lock. Entries run
                // by pixel and then by rank; a reader needs counts to tell where one pixel's
                // entries end.
                uint32_t* keys = ranks_.keys.data() + ranks_.rowStart[size_t(y)];
                float* shares = ranks_.coverage.data() + ranks_.rowStart[size_t(y)];
                for (size_t x = 0; x < width; ++x) {
                    for (size_t r = 0; r < rankCount; ++r) {
                        // Must be the very test that the counting pass used, or a row would run
                        // into the next one's entries.
                        if (Covered(ids[r][x], coverage[r][x])) {
                            *keys++ = BitsOf(ids[r][x]);
                            *shares++ = coverage[r][x];
                        }
                    }
                }
            }
        });
    }
    Release({&band_.ids, &band_.coverage}, others * rankStride);
    // Resets band_.read as well, so a later call does not take the freed planes for samples
    // already read.
    band_ = Band();
}

// Checks rank 0 and returns the bits of its covered IDs that the manifest does not name, in
// ascending order. Nothing is stored, so finish can call it before it changes the layer.
std::vector<uint32_t> CryptomatteChannels::checkRankZero(const Layer& layer) const {
    const size_t width = size_t(width_);
    const size_t count = width * size_t(height_);
    const float* id0 = ids_.get();
    const float* cov0 = coverage_.get();
    std::unordered_map<uint32_t, uint32_t> named;
    for (size_t i = 0; i < plan_.source.manifest.size(); ++i) {
        named.emplace(plan_.source.manifest[i].bits, uint32_t(i + 1));
    }
    std::mutex merge;
    // `count` lies one past the last pixel and means that no bad sample was found.
    size_t firstBad = count;
    std::unordered_set<uint32_t> unnamedSet;
    ForEachRowBlock(height_, width_, [&](int32_t y0, int32_t y1) {
        size_t bad = count;
        IdsSeen unnamed;
        for (size_t i = size_t(y0) * width; i < size_t(y1) * width; ++i) {
            // A value that is not finite is refused even where the coverage is 0, although Covered
            // would pass over it.
            if (!std::isfinite(id0[i])) {
                bad = std::min(bad, i);
            }
            if (Covered(id0[i], cov0[i])) {
                unnamed.add(BitsOf(id0[i]), named);
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        // Taking the minimum over the blocks reports the first bad pixel in row order, whichever
        // thread finishes first. At width 1920, index 5000 is pixel (1160, 2).
        firstBad = std::min(firstBad, bad);
        unnamedSet.insert(unnamed.set().begin(), unnamed.set().end());
    });
    if (firstBad < count) {
        throw FileError(layer.source + ": channel " + ShownText(plan_.source.ranks.front().id) +
                        " holds " + FloatText(id0[firstBad]) + " at pixel (" +
                        std::to_string(firstBad % width) + ", " + std::to_string(firstBad / width) +
                        "), which is no Cryptomatte ID");
    }
    std::vector<uint32_t> unnamed(unnamedSet.begin(), unnamedSet.end());
    // The set's order is arbitrary; sorting makes the numbers given to unnamed IDs the same on
    // every run.
    std::sort(unnamed.begin(), unnamed.end());
    return unnamed;
}

// Gives out the numbers, with 0 kept for no object: manifest entries first, then rank 0's unnamed
// IDs, then keys for IDs found only in further ranks. With 3 manifest names, 2 unnamed IDs and 1
// extra, these are 1 to 3, 4 to 5, and 6. On return keyOf maps the bits of each of them.
IdNames CryptomatteChannels::number(const Layer& layer, const std::vector<uint32_t>& unnamed,
                                    std::unordered_map<uint32_t, uint32_t>& keyOf) {
    const Cryptomatte& source = plan_.source;
    keyOf.clear();
    for (size_t i = 0; i < source.manifest.size(); ++i) {
        // emplace keeps the first entry, so when several names share an ID, the pixels carry the
        // number of the first name.
        keyOf.emplace(source.manifest[i].bits, uint32_t(i + 1));
    }
    IdNames names;
    names.kind = plan_.kind;
    names.layer = source.layer.name;
    names.manifestFault = source.manifestFault;
    // Moved out, so only the first call passes these names on.
    names.absentNames = std::move(absentNames_);
    for (const ManifestEntry& e : source.manifest) {
        names.names.push_back(e.name);
        names.bits.push_back(e.bits);
    }
    names.named = names.names.size();
    for (const uint32_t bits : unnamed) {
        names.names.push_back(HexId(bits));
        names.bits.push_back(bits);
        // Taken after the push, so the size is already the new entry's number counted from 1.
        keyOf[bits] = uint32_t(names.names.size());
    }
    // Checked before fill narrows the numbers to 8 or 16 bits. IDs found only in further ranks do
    // not count towards the limit, as they receive keys but never appear in the ID channel.
    if (names.names.size() > limit_) {
        const AuxKindInfo& k = Info(plan_.kind);
        throw FileError(layer.source + ": Cryptomatte layer " + ShownText(source.layer.name) +
                        " has " + std::to_string(names.names.size()) + " " + k.word + " IDs (" +
                        std::to_string(names.named) + " in its manifest), more than the " +
                        std::to_string(limit_) + " that can be chosen");
    }
    ranks_.numbered = names.names.size();
    ranks_.extraBits.clear();
    for (const uint32_t bits : otherIds_) {
        // otherIds_ may hold IDs that rank 0 also has; these were numbered above and must keep
        // that number.
        if (keyOf.count(bits) == 0) {
            ranks_.extraBits.push_back(bits);
        }
    }
    std::sort(ranks_.extraBits.begin(), ranks_.extraBits.end());
    for (size_t i = 0; i < ranks_.extraBits.size(); ++i) {
        keyOf[ranks_.extraBits[i]] = uint32_t(ranks_.numbered + 1 + i);
    }
    return names;
}

// Writes rank 0's numbers and coverage to the channels and turns the ranks' ID bits into keys.
// Both channels must have the layer's size, and the colour must be held as PixelF32. keyOf is only
// read, so the threads share it without a lock.
void CryptomatteChannels::fill(const Layer& layer,
                               const std::unordered_map<uint32_t, uint32_t>& keyOf,
                               refhost::Channel& ids, refhost::Channel& coverage) {
    const size_t width = size_t(width_);
    const float* id0 = ids_.get();
    const float* cov0 = coverage_.get();
    // Two views of the same bytes; the kind decides which one is written.
    auto* ids8 = ids.bytes.data();
    auto* ids16 = reinterpret_cast<uint16_t*>(ids.bytes.data());
    auto* share = reinterpret_cast<float*>(coverage.bytes.data());
    IdRanks& ranks = ranks_;
    ForEachRowBlock(height_, width_, [&](int32_t y0, int32_t y1) {
        // The pair 0 and 0 is a valid start, since a covered ID never has bits of 0.
        uint32_t lastBits = 0;
        uint32_t lastKey = 0;
        const auto keyOfBits = [&](uint32_t bits) {
            if (bits != lastBits) {
                lastBits = bits;
                // at() throws for unknown bits instead of adding an entry, so keyOf must hold each
                // covered ID of rank 0 and, when they are kept, of the further ranks.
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
                    // Coverage becomes a share of the pixel's alpha: 0.3 under an alpha of 0.6
                    // gives 0.5. An alpha of zero, below zero or not a number gives 0, without a
                    // division.
                    const float s = a > 0.0f ? cov0[i] / a : 0.0f;
                    // Rounding or inconsistent samples can push the quotient above 1, so it is
                    // capped. The comparison also turns a quotient that is not a number into 0.
                    share[i] = s > 0.0f ? std::min(s, 1.0f) : 0.0f;
                }
            }
        }
        if (!allRanks_) {
            return;
        }
        // The ranks' IDs, by key from their bits.
        for (uint64_t e = ranks.rowStart[size_t(y0)]; e < ranks.rowStart[size_t(y1)]; ++e) {
            // Replaced in place, so this may run only once: a second pass would look up keys as
            // though they were ID bits. Row offsets keep the blocks' ranges apart.
            ranks.keys[e] = keyOfBits(ranks.keys[e]);
        }
    });
}

// Runs the steps in the one order that works: the check yields the unnamed IDs, number needs those
// to build keyOf, and fill needs keyOf. A FileError from the check or the numbering leaves the
// layer's lists untouched, since they are extended only at the end. The buffers and ranks are
// given up here, so it can be called once per read.
void CryptomatteChannels::finish(Layer& layer) {
    const CryptomatteRank& rank0 = plan_.source.ranks.front();
    const std::vector<uint32_t> unnamed = checkRankZero(layer);
    std::unordered_map<uint32_t, uint32_t> keyOf; // an ID's bits: its number, or its key
    IdNames names = number(layer, unnamed, keyOf);
    const AuxKindInfo& k = Info(plan_.kind);
    refhost::Channel ids =
        refhost::MakeChannel(k.channelType, k.dataType, width_, height_, rank0.id);
    refhost::Channel coverage;
    if (plan_.coverage) {
        coverage =
            refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, width_, height_, rank0.coverage);
    }
    fill(layer, keyOf, ids, coverage);
    // fill was the last user of rank 0's samples; releasing them now lowers the memory held while
    // the layer goes on.
    Release({&ids_, &coverage_}, size_t(width_) * size_t(height_));
    layer.channels.push_back(std::move(ids));
    if (plan_.coverage) {
        layer.channels.push_back(std::move(coverage));
    }
    layer.idNames.push_back(std::move(names));
    if (allRanks_) {
        layer.idRanks.push_back(std::move(ranks_));
    }
}

// Drops manifest names that no pixel of rank 0 shows, but only when the manifest exceeds the
// limit. Call it after rank 0 has been read and before readRanks: that method leaves manifest IDs
// out of otherIds_, so a name dropped afterwards could leave a further rank's ID without a key,
// and fill would throw.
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
        // Only rank 0 decides. A name seen solely in further ranks moves to absentNames_, and its
        // ID later receives a key among the extra ones. The names that stay keep their order, and
        // number still throws if they are too many.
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

// Null also when the ranks were not asked for, since finish adds an entry only with allRanks_ set.
// The pointer lasts until layer.idRanks changes.
const IdRanks* FindIdRanks(const Layer& layer, AuxKind kind) {
    for (const IdRanks& r : layer.idRanks) {
        if (r.kind == kind) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace layerio
