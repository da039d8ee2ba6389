// `zarnith-host render INPUT -o OUTPUT [options]`: one frame, or a sequence on several threads.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "layerio/layer_file.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/control_values.h"
#include "zarnith-host/frame_pattern.h"

namespace zarnith_host {

struct RenderOptions {
    std::string input;
    std::string output;
    std::string pluginPath;
    std::optional<FrameRange> frames; // --frames A-B; none for one frame
    std::string framesText;           // as given, for messages
    int jobs = 0;                     // -j; 0 for DefaultJobs (job_sizing.h)
    bool quiet = false;
    bool keepGoing = false; // --keep-going: a failed frame does not stop the others
    ControlRequest controls;
    std::optional<std::string> name; // --name: ID Selection by name, in each frame's Cryptomatte
    int depth = 32;
    DownsampleFactors downsample; // 1/1 for full resolution
    layerio::LayerRequest layer;  // names from the flags; the kinds follow the controls
    std::optional<int> pngBits;
    std::string exrType; // "half" or "float"; empty for the depth's natural type
    std::vector<CallbackFault> failCallbacks; // --fail-callback
};

// Returns the exit code (program_error.h); errors are printed to `err` as one line each.
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

} // namespace zarnith_host
