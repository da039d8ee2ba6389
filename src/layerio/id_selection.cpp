/*
 * Turns a request's IDs, names and patterns into one ascending list of numbers for a frame.
 * ResolveSelection gathers what is taken, sorts it, then removes what is excluded; Chosen does the
 * lookup for both sides. An exact name that cannot be found stops the work with a FileError, while
 * a pattern without a match is only noted in the Selection, for PatternsMustMatch to raise when it
 * is called.
 */
#include "layerio/id_selection.h"

#include <algorithm>

#include "layerio/file_error.h"
#include "layerio/name_pattern.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

std::string Quoted(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += (out.empty() ? "" : ", ") + QuotedText(n);
    }
    return out;
}

std::string Where(const IdNames& names, const std::string& source) {
    return source + " (Cryptomatte layer " + ShownText(names.layer) + ")";
}

// The numbers `text` (a name or a pattern) chooses among `names`; a name that no ID has throws.
std::vector<uint32_t> Chosen(const std::string& flag, const std::string& text, const IdNames& names,
                             AuxKind kind, const std::string& source, Selection& selection) {
    std::vector<uint32_t> out;
    if (IsNamePattern(text)) {
        for (size_t i = 0; i < names.names.size(); ++i) {
            if (MatchesNamePattern(text, names.names[i])) {
                // The result may hold a number twice where matched names share an ID;
                // ResolveSelection drops repeats when taking and finds nothing left to erase when
                // excluding.
                out.push_back(names.numberOfId(uint32_t(i + 1)));
            }
        }
        // A pattern that matches names of the manifest that this frame lacks chooses nothing.
        const bool absent =
            std::any_of(names.absentNames.begin(), names.absentNames.end(),
                        [&text](const std::string& n) { return MatchesNamePattern(text, n); });
        if (out.empty() && !absent) {
            selection.unmatched.push_back(flag + " " + ShownText(text));
        }
        return out;
    }
    const std::string name = UnescapedName(text);
    if (const std::optional<uint32_t> number = names.numberOf(name)) {
        return {*number};
    }
    // Known to the manifest but not in this frame's pixels: an empty choice, not an error. The
    // binary search relies on absentNames being sorted.
    if (std::binary_search(names.absentNames.begin(), names.absentNames.end(), name)) {
        return {};
    }
    const std::vector<std::string> nearest = names.nearest(name, 3);
    throw FileError(
        flag + " " + ShownText(text) + ": " + Where(names, source) + " has no " + Info(kind).word +
        " of that name" +
        (nearest.empty() ? std::string(" (it names none)") : "; the nearest: " + Quoted(nearest)) +
        (names.manifestFault.empty() ? std::string()
                                     : "; its manifest was set aside (" + names.manifestFault +
                                           "), so only names whose hash is among its IDs match"));
}

} // namespace

Selection ResolveSelection(const SelectionRequest& request, const IdNames* names, AuxKind kind,
                           const std::string& source) {
    Selection selection;
    // This check lets the calls below dereference names, since they run only for names or
    // excludes.
    if (request.byName() && names == nullptr) {
        const std::string flag = request.names.empty()
                                     ? "--exclude " + ShownText(request.excludes.front())
                                     : "--name " + ShownText(request.names.front());
        throw FileError(flag + ": " + source + " has no Cryptomatte names of " + Info(kind).word +
                        "s");
    }
    std::vector<uint32_t>& chosen = selection.numbers;
    chosen = request.ids;
    for (const std::string& n : request.names) {
        const std::vector<uint32_t> more = Chosen("--name", n, *names, kind, source, selection);
        chosen.insert(chosen.end(), more.begin(), more.end());
    }
    // With neither IDs nor names to take, start from every numbered name, so that excludes have
    // something to remove. A request that is empty altogether also selects them all, or nothing
    // where there are no names.
    if (request.ids.empty() && request.names.empty() && names != nullptr) {
        for (uint32_t i = 1; i <= names->names.size(); ++i) {
            chosen.push_back(i);
        }
    }
    // The excludes' binary search needs this order, and Selection::id() reads the smallest from
    // the front. IDs 9, 2 and a name numbered 2 become 2, 9; excluding 9 leaves 2.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    for (const std::string& e : request.excludes) {
        for (const uint32_t number : Chosen("--exclude", e, *names, kind, source, selection)) {
            const auto at = std::lower_bound(chosen.begin(), chosen.end(), number);
            if (at != chosen.end() && *at == number) {
                chosen.erase(at);
            }
        }
    }
    return selection;
}

void PatternsMustMatch(const Selection& selection, const IdNames& names, AuxKind kind,
                       const std::string& source) {
    // Patterns to take were resolved before those to exclude, so one of theirs is reported first.
    if (!selection.unmatched.empty()) {
        throw FileError(selection.unmatched.front() + ": " + Where(names, source) + " has no " +
                        Info(kind).word + " whose name matches it");
    }
}

} // namespace layerio
