// A selection as one line of text, the matte list artists type and paste: entries separated by
// commas, each an ID (digits), a name or a pattern of names, and a leading "-" for one to leave
// out. An entry in double quotes is taken as it stands (spaces, commas and a leading "-" or
// digits included; \" and \\ inside for a quote and a backslash):
//
//   Ball, "red box", Tree_*, -Tree_07, 12
//
// The page's selection field shows SelectionText and sends what the user typed, which the host
// reads with ParseSelectionText, so that the text means what `render --id/--name/--exclude`
// would.
#pragma once

#include <string>

#include "layerio/id_selection.h"

namespace zarnith_host::viewer {

// The selection's IDs, then its names and patterns, then its excludes, quoted where they must
// be: ParseSelectionText gives the same selection back.
std::string SelectionText(const layerio::SelectionRequest& selection);

// Throws BadRequest (viewer_requests.h) naming what is wrong: an unclosed quote, an empty entry,
// an ID above `maxId`, more than `maxEntries` entries.
layerio::SelectionRequest ParseSelectionText(const std::string& text, uint32_t maxId,
                                             size_t maxEntries);

} // namespace zarnith_host::viewer
