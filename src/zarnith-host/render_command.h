// `zarnith-host render INPUT -o OUTPUT [options]`: one frame, or a sequence on several threads.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "layerio/layer_file.h"
#include "zarnith-host/control_values.h"

namespace zarnith_host {

struct RenderOptions {
    std::string input;
    std::string output;
    std::string pluginPath;
    std::string frames; // --frames A-B; empty for one frame
    int jobs = 1;
    bool quiet = false;
    ControlRequest controls;
    int depth = 32;
    std::string downsample;      // empty for full resolution
    layerio::LayerRequest layer; // names from the flags; the kinds follow the controls
    std::optional<int> pngBits;
    std::string exrType;                    // "half" or "float"; empty for the depth's natural type
    std::vector<std::string> failCallbacks; // --fail-callback
};

// Returns the exit code (program_error.h); errors are printed to `err` as one line each.
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

} // namespace zarnith_host
