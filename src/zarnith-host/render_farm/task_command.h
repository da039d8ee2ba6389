// The command a farm task runs: an ordinary `zarnith-host render` of its chunk's frames with the
// flags of the submission, rebuilt from the parsed options so that a task's output is bit for bit
// what a local render gives.
#pragma once

#include <string>
#include <vector>

#include "zarnith-host/render_options.h"

namespace zarnith_host::farm {

// `program render INPUT -o OUTPUT [the render's words, render_arguments.h] --plugin PLUGIN
// [--fail-callback ...] -j jobs --keep-going --frames`, with the frames to be appended by the
// caller. INPUT, OUTPUT and the plug-in as absolute paths, so that the task finds them from any
// working folder of a node sharing the file system.
std::vector<std::string> TaskRenderArguments(const RenderOptions& options,
                                             const std::string& program, int jobs);

} // namespace zarnith_host::farm
