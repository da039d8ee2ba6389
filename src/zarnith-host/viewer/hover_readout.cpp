/*
 * Builds the JSON for one pixel by sampling channels already held in the readout. `HoverReadout`
 * checks the bounds once, then adds the colour, the two ID kinds through `IdAt`, and the coverage.
 * `IdAt` relies on that check and does none of its own.
 */
#include "zarnith-host/viewer/hover_readout.h"

#include <nlohmann/json.hpp>

#include "layerio/cryptomatte_channels.h"
#include "layerio/id_ranks.h"
#include "zarnith-host/session/name_selection.h"

namespace zarnith_host::viewer {
namespace {

using nlohmann::json;

json IdAt(const FrameReadout& frame, layerio::AuxKind kind, int32_t x, int32_t y) {
    const refhost::Channel* ids = frame.ids(kind);
    if (ids == nullptr) {
        // Becomes JSON null, which tells a missing channel apart from an ID of 0.
        return nullptr;
    }
    const auto id = uint32_t(refhost::GetSample(*ids, x, y));
    json out = {{"id", id}};
    if (const std::optional<std::string> name = NameOfId(*frame.layer, kind, int32_t(id))) {
        out["name"] = *name;
    }
    // The ranks need both the Cryptomatte names and the rank channels; without either, the "ranks"
    // key is left out rather than sent empty.
    if (const layerio::IdNames* names = frame.names(kind)) {
        // Every Cryptomatte rank that covers the pixel, rank 0 first.
        if (const layerio::IdRanks* ranks = layerio::FindIdRanks(*frame.layer, kind)) {
            json list = json::array();
            for (const layerio::RankSample& r : layerio::RanksAt(*ranks, *names, x, y)) {
                list.push_back({{"id", r.number}, {"name", r.name}, {"coverage", r.coverage}});
            }
            out["ranks"] = list;
        }
    }
    return out;
}

} // namespace

json HoverReadout(const FrameReadout& frame, int32_t x, int32_t y) {
    const layerio::Layer& layer = *frame.layer;
    const bool inside = x >= 0 && y >= 0 && x < layer.width() && y < layer.height();
    json out = {{"x", x}, {"y", y}, {"inside", inside}};
    // Returns before any sample is read: in a layer 1920 wide, x = 1919 is inside and x = 1920
    // stops here.
    if (!inside) {
        return out;
    }
    // Component 0 is alpha, so it is asked for last to give the order r, g, b, a.
    out["colour"] = {layer.colour.component(x, y, 1), layer.colour.component(x, y, 2),
                     layer.colour.component(x, y, 3), layer.colour.component(x, y, 0)};
    out["object"] = IdAt(frame, layerio::AuxKind::Object, x, y);
    out["material"] = IdAt(frame, layerio::AuxKind::Material, x, y);
    const refhost::Channel* coverage = frame.ids(layerio::AuxKind::Coverage);
    out["coverage"] = coverage != nullptr ? json(refhost::GetSample(*coverage, x, y)) : json();
    return out;
}

} // namespace zarnith_host::viewer
