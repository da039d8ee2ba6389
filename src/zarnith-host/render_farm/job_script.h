// The two scripts of a farm job, written into its folder beside the outputs.
//
// render.sh is one array task: the scheduler's SLURM_ARRAY_TASK_ID is the chunk's index, from
// which the script computes the chunk's frames, prints the program's version as the log's first
// line and `exec`s the render (so that a cancel's signal
// reaches the program itself, which then removes the frame in flight). verify.sh runs after the
// array has ended and checks every frame of the range.
#pragma once

#include <string>
#include <vector>

#include "zarnith-host/render_farm/frame_chunks.h"

namespace zarnith_host::farm {

// `renderArguments`: the task's command up to and without its frames (task_command.h).
std::string RenderJobScript(const FrameChunks& chunks,
                            const std::vector<std::string>& renderArguments);

// `verifyArguments`: the whole verify command.
std::string VerifyJobScript(const std::vector<std::string>& verifyArguments);

} // namespace zarnith_host::farm
