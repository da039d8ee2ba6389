// Names for the IDs of an ID pass (pass indices, as a renderer writes them) from the file's
// Cryptomatte layer of the same kind, for listings and readouts: each ID of the pass is named by
// the Cryptomatte name that covers more than half of its pixels at rank 0. An ID that no name
// covers so much of keeps no name. Only rank 0's IDs and coverage are read, beside the layer's
// other channels and only when a request asks for the names (a render needs none of them); the
// numbers stay the pass's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/cryptomatte.h"
#include "layerio/exr_io.h"

namespace layerio {

struct Layer;

struct PassNames {
    AuxKind kind = AuxKind::Object;
    std::string pass;                      // the ID pass's channel ("ViewLayer.IndexOB.X")
    std::string layer;                     // the Cryptomatte layer that names it
    std::map<uint32_t, std::string> names; // by pass ID: the name covering most of its pixels
    std::vector<uint32_t> unnamed;         // IDs with pixels that no name covers most of, in order
    std::string fault; // why the Cryptomatte layer could not name the pass (then no names), else ""

    // The name of pass ID `id`, or nullptr where none covers most of its pixels.
    const std::string* nameOf(uint32_t id) const {
        const auto found = names.find(id);
        return found != names.end() ? &found->second : nullptr;
    }
    // Whether pass ID `id` has pixels that no name covers most of.
    bool leftUnnamed(uint32_t id) const {
        return std::binary_search(unnamed.begin(), unnamed.end(), id);
    }
};

// Reads rank 0 of a Cryptomatte layer with the layer's other channels, then names the ID pass of
// its kind.
class PassNaming {
public:
    PassNaming(Cryptomatte source, AuxKind kind, int32_t width, int32_t height);
    // A naming that failed before reading: the pass `pass` stays unnamed, for the reason `fault`
    // (the Cryptomatte layer `layer` could not be opened).
    PassNaming(AuxKind kind, std::string pass, std::string layer, std::string fault);
    // Where the library is to put rank 0's ID and coverage samples, by part.
    void addSlices(const ExrInput& file, std::map<int, std::vector<ExrSlice>>& slices);
    // The samples cannot be read, for the reason `fault`: the pass stays unnamed.
    void fail(std::string fault);
    // After reading: the names of the IDs of `layer`'s channel of the kind (or the fault), into
    // the layer. The samples read are released.
    void finish(Layer& layer);

private:
    Cryptomatte source_;
    AuxKind kind_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::string pass_;
    std::string fault_;
    std::unique_ptr<float[]> ids_;
    std::unique_ptr<float[]> coverage_;
};

// The names of `kind`'s pass IDs, where they were asked for and the file has a Cryptomatte layer
// of the kind beside the pass, else nullptr.
const PassNames* FindPassNames(const Layer& layer, AuxKind kind);

} // namespace layerio
