// `zarnith-host render INPUT -o OUTPUT [options]`: one frame, or a sequence on several threads.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "layerio/layer_file.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host {

// The session's options (INPUT, --frames, the plug-in, the channel flags and the ID source, the
// selection, --fail-callback), and render's own.
struct RenderOptions : SessionOptions {
    std::string output;
    int jobs = 0; // -j; 0 for DefaultJobs (job_sizing.h)
    bool quiet = false;
    bool keepGoing = false; // --keep-going: a failed frame does not stop the others
    ControlRequest controls;
    int depth = 32;
    DownsampleFactors downsample; // 1/1 for full resolution
    std::optional<int> pngBits;
    std::string exrType; // "half" or "float"; empty for the depth's natural type
};

// Returns the exit code (program_error.h); errors are printed to `err` as one line each.
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

// Declares `render` and its flags in `program`; the command runs RunRender.
ProgramCommand AddRenderCommand(CLI::App& program, const std::string& defaultPlugin);

} // namespace zarnith_host
