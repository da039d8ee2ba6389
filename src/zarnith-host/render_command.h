// `zarnith-host render INPUT -o OUTPUT [options]`: one frame, or a sequence on several threads.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/session/control_values.h"

namespace zarnith_host {

struct RenderOptions {
    std::string input;
    std::string output;
    std::string pluginPath;
    std::optional<FrameRange> frames; // --frames A-B; none for one frame
    std::string framesText;           // as given, for messages
    int jobs = 1;
    bool quiet = false;
    ControlRequest controls;
    layerio::SelectionRequest selection; // --id with several, --name, --exclude; in each frame
    int depth = 32;
    DownsampleFactors downsample; // 1/1 for full resolution
    layerio::LayerRequest layer;  // names from the flags; the kinds follow the controls
    std::optional<int> pngBits;
    std::string exrType; // "half" or "float"; empty for the depth's natural type
    std::vector<CallbackFault> failCallbacks; // --fail-callback
};

// Returns the exit code (program_error.h); errors are printed to `err` as one line each.
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

// Declares `render` and its flags in `program`; the command runs RunRender.
ProgramCommand AddRenderCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
