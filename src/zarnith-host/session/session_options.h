// What a layer session is built from: the plug-in, the layer or sequence with its frames, the
// channels to take from it and where IDs come from, the selection, and the host callbacks to fail.
// Each command's options extend it with their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/frame_pattern.h"

namespace zarnith_host {

struct SessionOptions {
    std::string pluginPath;
    std::string input;                // a layer, or a sequence's name with a frame field
    std::optional<FrameRange> frames; // --frames; none for one file
    std::string framesText;           // as given, for messages
    layerio::LayerRequest layer;      // channel names and the ID source; the kinds follow the
                                      // controls
    // --id with several IDs, --name and --exclude: resolved in each frame (empty: ID Selection's
    // value alone).
    layerio::SelectionRequest selection;
    // The IDs of such an --id, as given: the session checks every one against ID Selection's
    // declared range, then adds them to the selection's IDs.
    std::vector<int64_t> selectionIds;
    std::vector<CallbackFault> failCallbacks; // --fail-callback, in every host of the session
    size_t framesKept = 0; // loaded layers kept for later calls (0: each call loads its frame)
    // Over a sequence, a name of the selection that a frame lacks chooses nothing there (the
    // frame says so through RenderedLayer::unmatched) instead of being an error: the viewer,
    // whose Names panel lists the names of every frame.
    bool absentNamesChooseNothing = false;
};

} // namespace zarnith_host
