/*
 * Looks a number up among the names of Cryptomatte's own IDs and, only where the layer has none,
 * among those given to an ID pass.
 */
#include "zarnith-host/session/name_selection.h"

#include <algorithm>

#include "layerio/cryptomatte_channels.h"

namespace zarnith_host {

std::optional<std::string> NameOfId(const layerio::Layer& layer, layerio::AuxKind kind,
                                    int32_t id) {
    // Negative IDs count as 0; the cast alone would turn -1 into 4294967295.
    const auto number = uint32_t(std::max(id, 0));
    if (const layerio::IdNames* names = layerio::FindIdNames(layer, kind)) {
        const std::string* name = names->nameOf(number);
        return name != nullptr ? *name : std::string("(none)");
    }
    const layerio::PassNames* passNames = layerio::FindPassNames(layer, kind);
    if (passNames == nullptr) {
        return std::nullopt;
    }
    if (number == 0) {
        return std::string("(none)");
    }
    if (const std::string* name = passNames->nameOf(number)) {
        return *name;
    }
    // After a fault the names are incomplete, so the ID counts as unnamed, not as absent.
    return passNames->leftUnnamed(number) || !passNames->fault.empty() ? std::string()
                                                                       : std::string("(none)");
}

} // namespace zarnith_host
