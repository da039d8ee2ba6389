// The host's channels from a Cryptomatte layer.
//
// The ID channel (object IDs 16-bit, material IDs 8-bit) holds each pixel's rank-0 ID (the one
// covering most of the pixel) as a number: the position of its name in the manifest sorted by
// name, from 1, then IDs that the manifest does not name (in the order of their hex IDs), each
// named by its hex ID. A pixel without rank-0 coverage is 0. The coverage channel holds the rank-0
// coverage divided by the pixel's alpha, clamped to 0..1 (0 where alpha is 0): alpha × coverage is
// the object's share of the pixel, as the effect's coverage weighting expects. Every rank is kept
// beside them (id_ranks.h) for exact mattes of a selection (selection_channels.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layerio/exr_io.h"
#include "layerio/id_names.h"
#include "layerio/id_ranks.h"
#include "layerio/id_source.h"
#include "layerio/id_source_plan.h"
#include "refhost/channel_store.h"

namespace layerio {

struct Layer;

// Reads the ranks of a Cryptomatte layer with the layer's other channels, then makes the host's
// channels of them.
class CryptomatteChannels {
public:
    CryptomatteChannels(IdSourcePlan::FromCryptomatte plan, const CryptomatteRequest& request,
                        int32_t width, int32_t height);
    // Where the library is to put rank 0's ID and coverage samples, by part, for a layer whose
    // data window is `window`. When every rank is wanted, one band holds every row and the other
    // ranks lie in parts already in `slices`, theirs too: the parts are then decoded once.
    void addSlices(const ExrInput& file, const Imath::Box2i& window,
                   std::map<int, std::vector<ExrSlice>>& slices);
    // Once rank 0 is read, for a manifest that names more objects than can be numbered: only
    // the names whose IDs the frame's rank 0 holds are numbered (in the manifest's order), so
    // that only a frame whose own IDs exceed the range is refused; the others stay known by
    // name (IdNames::absentNames). A manifest that fits keeps its numbering.
    void numberNamesInPixelsOnly();
    // Once rank 0 is read, and when every rank is wanted: every rank over `window` (the layer's
    // data window), read in bands of rows (unless addSlices had them read with rank 0), of which
    // only the ranks that cover a pixel are kept. The memory is the kept ranks' and one band's
    // (BandBytes), never a plane per rank.
    void readRanks(const ExrInput& file, const Imath::Box2i& window);
    // After reading: the ID channel (and coverage channel), the names and the ranks, into
    // `layer`, whose colour gives the alpha. The samples read are released. Throws FileError for
    // a rank-0 ID that is not finite and for more IDs than can be numbered.
    void finish(Layer& layer);

    // The bytes the samples of one band of ranks take (twice: once as the library hands them
    // over), unless a chunk for each worker thread takes more.
    static constexpr int64_t BandBytes = int64_t(128) << 20;
    // The bytes of the band in which readRanks reads the ranks of `plan` (once more as the
    // library hands them over), for a layer of `width` x `height` pixels.
    static int64_t BandBytesFor(const ExrInput& file, const IdSourcePlan::FromCryptomatte& plan,
                                int32_t width, int32_t height);

private:
    static int32_t BandRows(const ExrInput& file, const IdSourcePlan::FromCryptomatte& plan,
                            int32_t width, int32_t height);
    // The steps of finish. The IDs the manifest does not name among rank 0's, after checking
    // that every rank-0 ID is finite.
    std::vector<uint32_t> checkRankZero(const Layer& layer) const;
    // The numbers: the manifest's names, then `unnamed`; the key of every ID's bits into keyOf
    // (the IDs seen only at ranks above 0 after the numbers).
    IdNames number(const Layer& layer, const std::vector<uint32_t>& unnamed,
                   std::unordered_map<uint32_t, uint32_t>& keyOf);
    // The host's ID channel and coverage channel (over alpha), and the ranks' keys from their
    // bits, in one pass.
    void fill(const Layer& layer, const std::unordered_map<uint32_t, uint32_t>& keyOf,
              refhost::Channel& ids, refhost::Channel& coverage);
    // One band of every rank above 0, as the library fills it (rank r - 1 at (r - 1) * stride).
    struct Band {
        std::unique_ptr<float[]> ids;
        std::unique_ptr<float[]> coverage;
        size_t stride = 0; // the samples of one rank in the band
        int32_t rows = 0;  // the rows it holds
        bool read = false; // read with rank 0, the whole layer in one band
    };

    IdSourcePlan::FromCryptomatte plan_;
    uint32_t limit_;
    bool allRanks_;
    int32_t width_;
    int32_t height_;
    // Rank 0's ID samples and its coverage samples.
    std::unique_ptr<float[]> ids_;
    std::unique_ptr<float[]> coverage_;
    Band band_;
    // Every rank, once read, with each entry's key still the bits of its ID; and the IDs seen at
    // ranks above 0 that the manifest does not name.
    IdRanks ranks_;
    std::unordered_set<uint32_t> otherIds_;
    // The manifest's names left unnumbered by numberNamesInPixelsOnly, sorted.
    std::vector<std::string> absentNames_;
};

// The names of `kind`'s IDs when they came from Cryptomatte, else nullptr.
const IdNames* FindIdNames(const Layer& layer, AuxKind kind);
// Every rank of `kind` when its IDs came from Cryptomatte and all ranks were read, else nullptr.
const IdRanks* FindIdRanks(const Layer& layer, AuxKind kind);

} // namespace layerio
