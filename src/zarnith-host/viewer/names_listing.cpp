/*
 * Builds the names list in two stages. `NamesListing` lists the IDs of one frame with their names
 * and pixel counts; `WithSequence` takes that result and adds a list over the whole sequence,
 * matching each of its entries to the frame's own. The "hash" written by the first stage is what
 * the second matches on, so the two must keep the same keys.
 */
#include "zarnith-host/viewer/names_listing.h"

#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "layerio/cryptomatte_channels.h"
#include "layerio/name_pattern.h"
#include "zarnith-host/session/id_listing.h"

namespace zarnith_host::viewer {

nlohmann::json NamesListing(const FrameReadout& frame, layerio::AuxKind kind) {
    using nlohmann::json;
    const refhost::Channel* ids = frame.ids(kind);
    const layerio::IdNames* names = frame.names(kind);
    const layerio::Layer& layer = *frame.layer;
    json out = {{"kind", layerio::Info(kind).word},
                {"available", ids != nullptr},
                {"cryptomatte", names != nullptr},
                {"named", names != nullptr || layerio::FindPassNames(layer, kind) != nullptr},
                {"source", PassSourceNote(layer, kind)},
                {"note", ""},
                {"ids", json::array()}};
    // The list stays an empty array and the note an empty string, so the reply has the same keys
    // with or without the channel.
    if (ids == nullptr) {
        return out;
    }
    std::vector<uint32_t> listed;
    for (const NamedId& id : ListIds(layer, *ids, kind)) {
        json entry = {{"id", id.id}, {"pixels", id.pixels}};
        if (out["named"]) {
            entry["name"] = id.name;
        }
        if (names != nullptr) {
            // IDs count from 1 while `bits` counts from 0: ID 3 reads bits[2]. An ID past the end
            // gets 0, and ID 0 must not come this far, as id - 1 would wrap round.
            entry["hash"] = id.id <= names->bits.size() ? names->bits[id.id - 1] : 0u;
        }
        out["ids"].push_back(entry);
        listed.push_back(id.id);
    }
    out["note"] = UnnamedNote(layer, kind, listed);
    return out;
}

nlohmann::json WithSequence(nlohmann::json frameListing, const SequenceNames& sequence) {
    using nlohmann::json;
    // The frame's entries by Cryptomatte ID (or by number, for pass indices).
    std::map<uint32_t, const json*> inFrame;
    for (const json& e : frameListing["ids"]) {
        // Points into `frameListing`, so its "ids" must not change until the loop below is done
        // with the pointers.
        inFrame[e.contains("hash") ? e["hash"].get<uint32_t>() : e["id"].get<uint32_t>()] = &e;
    }
    json all = json::array();
    for (const SequenceName& n : sequence.ids) {
        // The same choice of key as in the map above. A number may differ between frame and
        // sequence while the hash agrees: an object numbered 5 in the sequence and 2 in this frame
        // gives "id" 5 and "frameId" 2. An ID the frame lacks gets a null "frameId" and 0
        // "framePixels".
        const auto found = inFrame.find(n.hash.value_or(n.id));
        const json* here = found != inFrame.end() ? found->second : nullptr;
        json entry = {{"id", n.id},
                      {"name", n.name},
                      {"first", n.first ? json(*n.first) : json(nullptr)},
                      {"last", n.last ? json(*n.last) : json(nullptr)},
                      {"pixels", n.pixels},
                      {"frameId", here != nullptr ? (*here)["id"] : json(nullptr)},
                      {"framePixels", here != nullptr ? (*here)["pixels"] : json(0)}};
        if (n.hash) {
            entry["hash"] = *n.hash;
            entry["selector"] = layerio::EscapedName(n.name);
        }
        all.push_back(std::move(entry));
    }
    frameListing["sequence"] = std::move(all);
    return frameListing;
}

} // namespace zarnith_host::viewer
