// Patterns over a sequence: a frame's names are its own, so a pattern of `--name` or `--exclude`
// may match names in some frames and none in others. One that matches no name in any frame is a
// mistake (a typing error, another shot's names), and it is found before a frame is written:
// from every frame's Cryptomatte manifest (its header, or the manif_file beside it), and from
// the frame's own IDs where it has no manifest.
#pragma once

#include <string>
#include <vector>

#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {

// The session's patterns (as "--name PATTERN" or "--exclude PATTERN") that match no name in any
// frame of its range; plain names are looked up by their hash in each frame and never listed.
// Frames that cannot be read are passed over: their own render says why.
std::vector<std::string> PatternsMatchingNoFrame(LayerSession& session);

} // namespace zarnith_host
