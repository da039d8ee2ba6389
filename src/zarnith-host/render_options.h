// What a render is asked for, whether it runs here (`render`), as a farm's task, or as the
// command line the viewer offers for what it shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zarnith-host/command_args.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host {

// The session's options (INPUT, --frames, the plug-in, the channel flags and the ID source, the
// selection, --fail-callback), and render's own.
struct RenderOptions : SessionOptions {
    std::string output;
    // --frames as a list ("1-3,7"): its frames, ascending, and `frames` their span; empty when
    // --frames is one range (or not given)
    std::vector<int> frameList;
    std::string taskResult; // --task-result: a farm task's result file (task_report.h), or empty
    int jobs = 0;           // -j; 0 for DefaultJobs (job_sizing.h)
    bool quiet = false;
    bool keepGoing = false; // --keep-going: a failed frame does not stop the others
    ControlRequest controls;
    int depth = 32;
    DownsampleFactors downsample; // 1/1 for full resolution
    std::optional<int> pngBits;
    std::string exrType; // "half" or "float"; empty for the depth's natural type
    // --each: a matte per object the selection picks, -o naming each by %n or %i; --pack: one
    // EXR a frame holding every such object's matte as a channel (render_each.h).
    bool each = false;
    bool pack = false;
};

} // namespace zarnith_host
