#include "zarnith-host/viewer/names_listing.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "layerio/cryptomatte_channels.h"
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
            entry["hash"] = id.id <= names->bits.size() ? names->bits[id.id - 1] : 0u;
        }
        out["ids"].push_back(entry);
        listed.push_back(id.id);
    }
    out["note"] = UnnamedNote(layer, kind, listed);
    return out;
}

} // namespace zarnith_host::viewer
