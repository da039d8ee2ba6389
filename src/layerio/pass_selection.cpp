/*
 * Turns names and patterns into pass ID numbers in a fixed order: gather the IDs given and
 * matched, sort them and drop duplicates, then take out the excluded ones. Names and excludes go
 * through the same matching, which throws when a text matches nothing, so a mistyped name cannot
 * pass silently.
 */
#include "layerio/pass_selection.h"

#include <algorithm>

#include "layerio/file_error.h"
#include "layerio/name_pattern.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// The pass IDs whose names `text` matches: the name itself, or the names a pattern matches.
std::vector<uint32_t> Matching(const std::string& text, const PassNames& names, const char* flag) {
    std::vector<uint32_t> out;
    const bool pattern = IsNamePattern(text);
    const std::string name = pattern ? text : UnescapedName(text);
    for (const auto& [id, n] : names.names) {
        if (pattern ? MatchesNamePattern(text, n) : n == name) {
            out.push_back(id);
        }
    }
    if (out.empty()) {
        throw FileError(std::string(flag) + " " + ShownText(text) + ": no " +
                        Info(names.kind).word + " of " + ShownText(names.pass) +
                        " has a name that it matches");
    }
    return out;
}

} // namespace

SelectionRequest SelectOnPassNames(const SelectionRequest& request, const PassNames& names) {
    std::vector<uint32_t> chosen = request.ids;
    for (const std::string& n : request.names) {
        const std::vector<uint32_t> more = Matching(n, names, "--name");
        chosen.insert(chosen.end(), more.begin(), more.end());
    }
    // Only an exclude-only or empty request starts from the named IDs; IDs left unnamed have to be
    // given by number.
    if (request.ids.empty() && request.names.empty()) {
        for (const auto& entry : names.names) {
            chosen.push_back(entry.first);
        }
    }
    std::sort(chosen.begin(), chosen.end());
    // unique() drops only neighbours, hence the sort before it: IDs 5, 2 and a name matching 2 and
    // 7 give 2, 5, 7.
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    for (const std::string& e : request.excludes) {
        for (const uint32_t id : Matching(e, names, "--exclude")) {
            // Excludes come last, so they also remove IDs given by number.
            chosen.erase(std::remove(chosen.begin(), chosen.end(), id), chosen.end());
        }
    }
    SelectionRequest out;
    out.ids = chosen;
    return out;
}

} // namespace layerio
