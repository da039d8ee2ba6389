// Patterns over a sequence: a frame's names are its own, so a pattern of `--name` or `--exclude`
// may match names in some frames and none in others. One that matches no name in any frame is a
// mistake (a typing error, another shot's names), and it is found before a frame is written or a
// farm task submitted: from every frame's Cryptomatte manifest (its header, or the manif_file
// beside it), and from the frame's own IDs where it has no manifest.
#pragma once

#include <string>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_request.h"
#include "zarnith-host/frame_pattern.h"

namespace zarnith_host {

// The selection's patterns (as "--name PATTERN" or "--exclude PATTERN") that match no name of
// `kind` in any frame of `input` over `range`; plain names are looked up by their hash in each
// frame and never listed. Frames that cannot be read are passed over (their own render says
// why); where no frame's names can be read, nothing is listed.
std::vector<std::string> PatternsMatchingNoFrame(const FramePattern& input, const FrameRange& range,
                                                 const layerio::LayerRequest& request,
                                                 layerio::AuxKind kind,
                                                 const layerio::SelectionRequest& selection);

} // namespace zarnith_host
