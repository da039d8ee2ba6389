// Cryptomatte numbers over a sequence. Where IDs come from Cryptomatte, a frame's numbers are made
// from its own names (their order in its manifest), so the same number can stand for another
// object in another frame. A number given for a sequence therefore stands for the name it has in
// the first frame: the selection is said by those names before any frame renders, and every
// frame (every farm task too) chooses by name. Pass indices (an ID pass) are the same in every
// frame and stay numbers.
#pragma once

#include <string>

#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {

// For a session of a sequence whose selection gives numbers (--id, one or several, with or
// without --exclude) where the first frame's IDs of the chosen kind come from Cryptomatte: the
// session selects the names the numbers have in frame `first` instead (escaped, so that none
// reads as a pattern), and the answer is the one line that says so. Empty, and nothing changed,
// for one file, a selection by name alone, IDs from an ID pass, or a number the first frame does
// not name (0: no object). Throws layerio::FileError for a first frame that cannot be read.
std::string NameTheNumbers(LayerSession& session, int first);

} // namespace zarnith_host
