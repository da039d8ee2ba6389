#include "zarnith-host/session/sequence_numbers.h"

#include "layerio/cryptomatte_channels.h"
#include "layerio/name_pattern.h"

namespace zarnith_host {

std::string NameTheNumbers(LayerSession& session, int first) {
    if (!session.options().frames) {
        return "";
    }
    const layerio::SelectionRequest& selection = session.selection();
    std::vector<uint32_t> numbers = selection.ids;
    if (selection.empty()) {
        if (!session.options().selection.empty() || session.controls().idSelection() <= 0) {
            return "";
        }
        numbers = {uint32_t(session.controls().idSelection())};
    }
    if (numbers.empty()) {
        return ""; // names alone
    }
    const std::shared_ptr<layerio::Layer> layer = session.frame(first);
    const layerio::AuxKind kind = session.controls().kind();
    const layerio::IdNames* names = layerio::FindIdNames(*layer, kind);
    if (names == nullptr) {
        return ""; // pass indices: the same in every frame
    }
    layerio::SelectionRequest byName;
    std::string said;
    std::string listed;
    for (const uint32_t n : numbers) {
        const std::string* name = names->nameOf(n);
        if (name == nullptr) {
            return "";
        }
        byName.names.push_back(layerio::EscapedName(*name));
        if (!said.empty()) {
            said += ',';
            listed += ", ";
        }
        said += std::to_string(n);
        listed += *name;
    }
    byName.excludes = selection.excludes;
    session.select(byName);
    return "note: --id " + said + " stand" + (numbers.size() == 1 ? "s" : "") +
           " for the names in frame " + std::to_string(first) + " (" + listed +
           "): Cryptomatte numbers are made per frame, so every frame is chosen by these names";
}

} // namespace zarnith_host
