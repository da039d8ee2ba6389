// The host's channels from a Cryptomatte layer, and the choice between a file's ID passes and
// its Cryptomatte layers.
//
// The ID channel (object IDs 16-bit, material IDs 8-bit) holds each pixel's rank-0 ID (the one
// covering most of the pixel) as a number: the position of its name in the manifest sorted by
// name, from 1, then IDs that the manifest does not name (in the order of their hex IDs), each
// named by its hex ID. A pixel without rank-0 coverage is 0. The coverage channel holds the rank-0
// coverage divided by the pixel's alpha, clamped to 0..1 (0 where alpha is 0): alpha × coverage is
// the object's share of the pixel, as the effect's coverage weighting expects.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/cryptomatte.h"
#include "layerio/exr_io.h"
#include "layerio/id_names.h"
#include "layerio/id_source.h"

namespace layerio {

struct Layer;
struct LayerRequest;

// What a layer takes from where.
struct IdSourcePlan {
    std::vector<AuxKind> fileKinds; // read from the file's own channels (ID passes, coverage)
    struct FromCryptomatte {
        Cryptomatte source;
        AuxKind kind = AuxKind::Object;
        bool coverage = false; // the coverage channel too
    };
    std::vector<FromCryptomatte> cryptomatte;
    std::string note; // one line for the user when the choice may surprise, else empty
};

// Chooses, for each requested ID kind, its ID pass or its Cryptomatte layer by the file and the
// request's source alone, never by whether coverage is requested: Auto takes the ID pass when the
// file has one, else the Cryptomatte layer. Coverage comes with the IDs: from the Cryptomatte
// layer they came from, else from the file's coverage channel; a file with an ID pass and a
// Cryptomatte layer but no coverage channel renders hard edges, and the plan's note says that
// --id-source cryptomatte gives soft ones. Object IDs come from the layer whose name ends in
// "CryptoObject", material IDs from the one ending in "CryptoMaterial" (among several view layers,
// the one of the colour layer), unless the request names one (which, under Auto, asks for
// Cryptomatte). Throws FileError for a requested layer the file lacks, a Cryptomatte source without
// a layer of the kind, and a broken Cryptomatte layer.
IdSourcePlan PlanIdSources(const ExrInput& file, const std::vector<std::string>& channelNames,
                           const LayerRequest& request, const std::string& colourName);

// How many IDs of `kind` can be chosen: the 8-bit channel's 255 materials, or objects up to ID
// Selection's range (the request's objectLimit) within the 16-bit channel.
uint32_t SelectableNames(AuxKind kind, const CryptomatteRequest& request);

// Reads rank 0 of a Cryptomatte layer with the layer's other channels, then makes the host's
// channels of it.
class CryptomatteChannels {
public:
    CryptomatteChannels(IdSourcePlan::FromCryptomatte plan, const CryptomatteRequest& request,
                        int32_t width, int32_t height);
    // Where the library is to put the rank-0 ID and coverage samples, by part.
    void addSlices(const ExrInput& file, std::map<int, std::vector<ExrSlice>>& slices);
    // After reading: the ID channel (and coverage channel), and the names, into `layer`, whose
    // colour gives the alpha. Throws FileError for an ID that is not finite and for more IDs than
    // can be numbered.
    void finish(Layer& layer);

private:
    IdSourcePlan::FromCryptomatte plan_;
    uint32_t limit_;
    int32_t width_;
    int32_t height_;
    std::vector<float> ids_;
    std::vector<float> coverage_;
};

// The names of `kind`'s IDs when they came from Cryptomatte, else nullptr.
const IdNames* FindIdNames(const Layer& layer, AuxKind kind);

} // namespace layerio
