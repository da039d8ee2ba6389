// What `zarnith-host view` is started with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "refhost/event_service.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/session/control_values.h"

namespace zarnith_host::viewer {

struct ViewOptions {
    std::string input; // the layer, or a sequence's name with a frame field
    std::string pluginPath;
    std::optional<FrameRange> frames; // --frames A-B
    std::string framesText;
    int port = 0;            // 0: any free port
    ControlRequest controls; // the controls' values at the start
    layerio::LayerRequest layer;
    layerio::SelectionRequest selection; // --id with several, --name, --exclude
    refhost::LayerPlacement placement;   // --layer-position, --layer-velocity
    std::vector<CallbackFault> failCallbacks;
};

} // namespace zarnith_host::viewer
