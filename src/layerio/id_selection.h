// A selection of several IDs: numbers, names and patterns of names to take, and names and
// patterns to leave out, resolved against one frame's names (name_pattern.h for the patterns).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/id_names.h"

namespace layerio {

struct SelectionRequest {
    std::vector<uint32_t> ids;         // --id 2,5,9
    std::vector<std::string> names;    // --name, each a name or a pattern
    std::vector<std::string> excludes; // --exclude, each a name or a pattern

    bool empty() const { return ids.empty() && names.empty() && excludes.empty(); }
    bool byName() const { return !names.empty() || !excludes.empty(); }
};

// What a request chooses in one frame.
struct Selection {
    std::vector<uint32_t> numbers;      // the chosen IDs, ascending, each once
    std::vector<std::string> unmatched; // the patterns that match no name of this frame
    // The ID that stands for the selection where the effect holds one: the smallest chosen.
    uint32_t id() const { return numbers.empty() ? 0 : numbers.front(); }
};

// Resolves `request` for the IDs of `kind` in `source` (for messages), whose names are `names`
// (nullptr when the IDs have no names: an ID pass). The IDs given are chosen as they stand; each
// name adds the ID of that name, each pattern every ID whose name it matches; then each exclude
// takes away the IDs it names or matches. Excludes alone leave out of every named ID. Throws
// FileError when names are given without names to find them in, and for a name (not a pattern)
// that no ID has, listing the three nearest names. A pattern that matches no name is listed in
// `unmatched` (one frame of a sequence may lack what others have; PatternsMustMatch below).
Selection ResolveSelection(const SelectionRequest& request, const IdNames* names, AuxKind kind,
                           const std::string& source);

// Throws FileError naming the first unmatched pattern of `selection`, if any.
void PatternsMustMatch(const Selection& selection, const IdNames& names, AuxKind kind,
                       const std::string& source);

} // namespace layerio
