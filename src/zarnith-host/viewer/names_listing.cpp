/*
 * Counts the pixels of each ID in one pass over the channel, then walks the IDs upwards from 1,
 * joining each count with its name and hash. The order of the list comes from that walk, so
 * nothing is sorted.
 */
#include "zarnith-host/viewer/names_listing.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace zarnith_host::viewer {

nlohmann::json NamesListing(const FrameReadout& frame, layerio::AuxKind kind) {
    using nlohmann::json;
    const refhost::Channel* ids = frame.ids(kind);
    const layerio::IdNames* names = frame.names(kind);
    json out = {{"kind", layerio::Info(kind).word},
                {"available", ids != nullptr},
                {"cryptomatte", names != nullptr},
                {"ids", json::array()}};
    if (ids == nullptr) {
        return out;
    }
    // The channel's data type bounds the IDs (16 bits for objects, 8 for materials).
    std::vector<uint64_t> counts(size_t(layerio::Info(kind).maxId) + 1, 0);
    for (int32_t y = 0; y < ids->height; ++y) {
        for (int32_t x = 0; x < ids->width; ++x) {
            const auto id = size_t(refhost::GetSample(*ids, x, y));
            // A value above the kind's largest ID is counted under that ID instead of past the
            // end: with a maxId of 255, 300 goes to 255.
            ++counts[std::min(id, counts.size() - 1)];
        }
    }
    const size_t named = names != nullptr ? names->names.size() : 0;
    for (uint32_t id = 1; id < counts.size(); ++id) {
        const uint64_t pixels = counts[id];
        // With 5 names, ID 3 is listed even at 0 pixels, but ID 9 only if a pixel has it.
        if (pixels == 0 && id > named) {
            continue;
        }
        json entry = {{"id", id}, {"pixels", pixels}};
        if (names != nullptr) {
            const std::string* name = names->nameOf(id);
            entry["name"] = name != nullptr ? *name : std::string();
            // IDs start at 1 and `bits` at 0, so ID 1 reads bits[0].
            entry["hash"] = id <= names->bits.size() ? names->bits[id - 1] : 0u;
        }
        out["ids"].push_back(entry);
    }
    return out;
}

} // namespace zarnith_host::viewer
