// What `zarnith-host view` is started with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "layerio/layer_file.h"
#include "refhost/event_service.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host::viewer {

// The session's options (INPUT, --frames, the plug-in, the channel flags and the ID source,
// --fail-callback), and the viewer's own.
struct ViewOptions : SessionOptions {
    int port = 0;                      // 0: any free port
    ControlRequest controls;           // the controls' values at the start
    refhost::LayerPlacement placement; // --layer-position, --layer-velocity
    std::string ocioConfig;            // --ocio, or $OCIO; empty: the built-in sRGB display
};

} // namespace zarnith_host::viewer
