// The two scripts of a farm job, written into its folder beside the outputs.
//
// render.sh is one array task: the scheduler's SLURM_ARRAY_TASK_ID picks the task's frame list
// (one `case` line a task), and the script `exec`s the render of those frames (so that a
// cancel's signal reaches the program itself, which then removes the frame in flight), its result
// file results/JOB.TASK. verify.sh runs after the array has ended and gathers those results.
#pragma once

#include <string>
#include <vector>

namespace zarnith_host::farm {

// `renderArguments`: the task's command up to its closing --frames (task_command.h), which then
// get the task's frame list and `--task-result RESULTS/JOB.TASK`; `resultsFolder` absolute.
std::string RenderJobScript(const std::vector<std::vector<int>>& tasks,
                            const std::vector<std::string>& renderArguments,
                            const std::string& resultsFolder);

// `verifyArguments`: the whole verify command.
std::string VerifyJobScript(const std::vector<std::string>& verifyArguments);

} // namespace zarnith_host::farm
