/*
 * Looks up the Cryptomatte name of an ID, keeping a layer without names (nullopt) apart from an
 * unnamed ID; negative IDs are looked up as 0.
 */
#include "zarnith-host/session/name_selection.h"

#include <algorithm>

#include "layerio/cryptomatte_channels.h"

namespace zarnith_host {

std::optional<std::string> NameOfId(const layerio::Layer& layer, layerio::AuxKind kind,
                                    int32_t id) {
    const layerio::IdNames* names = layerio::FindIdNames(layer, kind);
    if (names == nullptr) {
        return std::nullopt;
    }
    const std::string* name = names->nameOf(uint32_t(std::max(id, 0)));
    return name != nullptr ? *name : std::string("(none)");
}

} // namespace zarnith_host
