// A selection by name on an ID pass that a Cryptomatte layer names (pass_names.h): the names and
// patterns matched, as `--name` and `--exclude` match them (name_pattern.h), against the names
// of the pass's IDs, which then stand as the pass IDs they name. Pass indices stay the same from
// frame to frame, so the selection is kept as those numbers.
#pragma once

#include "layerio/id_selection.h"
#include "layerio/pass_names.h"

namespace layerio {

// The request's IDs, with the pass IDs its names and patterns match and without those its
// excludes match (no names: every named pass ID, less the excludes), ascending; the request as
// IDs alone. Throws FileError naming the first name or pattern that matches no name of the pass.
SelectionRequest SelectOnPassNames(const SelectionRequest& request, const PassNames& names);

} // namespace layerio
