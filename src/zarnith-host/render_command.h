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
#include "zarnith-host/render_options.h"

namespace zarnith_host {

// Returns the exit code (program_error.h); errors are printed to `err` as one line each.
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

// Declares `render` and its flags in `program`; the command runs RunRender.
ProgramCommand AddRenderCommand(CLI::App& program, const std::string& defaultPlugin);

// `words` ("render", INPUT, ...) read as the render command reads its command line, without
// running it: the options, or none with the error printed to `err` as one line.
std::optional<RenderOptions> ParseRenderWords(const std::vector<std::string>& words,
                                              const std::string& defaultPlugin, std::ostream& err);

} // namespace zarnith_host
