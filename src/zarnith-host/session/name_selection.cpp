#include "zarnith-host/session/name_selection.h"

#include <algorithm>

#include "layerio/cryptomatte_channels.h"
#include "layerio/shown_text.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host {

uint32_t NumberOfName(const layerio::Layer& layer, layerio::AuxKind kind, const std::string& name) {
    const layerio::IdNames* names = layerio::FindIdNames(layer, kind);
    const std::string word = layerio::Info(kind).word;
    if (names == nullptr) {
        throw ProgramError("--name " + layerio::ShownText(name) + ": " + layer.source +
                           " has no Cryptomatte names of " + word + "s");
    }
    if (const std::optional<uint32_t> number = names->numberOf(name)) {
        return *number;
    }
    std::string nearest;
    for (const std::string& n : names->nearest(name, 3)) {
        nearest += (nearest.empty() ? "" : ", ") + layerio::QuotedText(n);
    }
    throw ProgramError(
        "--name " + layerio::ShownText(name) + ": " + layer.source + " (Cryptomatte layer " +
        layerio::ShownText(names->layer) + ") has no " + word + " of that name" +
        (nearest.empty() ? std::string(" (it names none)") : "; the nearest: " + nearest));
}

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
