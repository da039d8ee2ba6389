/*
 * Builds the two shell scripts as strings and writes nothing to disk. The render script maps the
 * array index to a frame list through a case statement and then runs the task's command with that
 * list; the verify script only runs its command.
 */
#include "zarnith-host/render_farm/job_script.h"

#include "zarnith-host/frame_list.h"
#include "zarnith-host/render_farm/shell_quote.h"

namespace zarnith_host::farm {

std::string RenderJobScript(const std::vector<std::vector<int>>& tasks,
                            const std::vector<std::string>& renderArguments,
                            const std::string& resultsFolder) {
    std::string script = "#!/bin/sh\n"
                         "# One task of a zarnith-host farm job: array index i renders the frames "
                         "of line i below.\n"
                         "set -eu\n"
                         "case \"$SLURM_ARRAY_TASK_ID\" in\n";
    // The array has to be submitted with indices from 0 to tasks.size() - 1, since another index
    // ends in the *) branch and exits 1.
    for (size_t i = 0; i < tasks.size(); ++i) {
        script += std::to_string(i) + ") frames=" + FrameListText(tasks[i]) + " ;;\n";
    }
    // The folder is quoted now, while $frames and the two job variables stay in double quotes for
    // the shell to expand when the task runs.
    script += "*) echo \"zarnith-host: no task $SLURM_ARRAY_TASK_ID in this job\" >&2; exit 1 ;;\n"
              "esac\n"
              "exec " +
              ShellCommand(renderArguments) + " \"$frames\" --task-result " +
              ShellQuote(resultsFolder + "/") + "\"$SLURM_ARRAY_JOB_ID.$SLURM_ARRAY_TASK_ID\"\n";
    return script;
}

std::string VerifyJobScript(const std::vector<std::string>& verifyArguments) {
    return "#!/bin/sh\n"
           "# The follow-up of a zarnith-host farm job: every frame claimed by its task and "
           "unchanged since, else the frames that are not.\n"
           "exec " +
           ShellCommand(verifyArguments) + "\n";
}

} // namespace zarnith_host::farm
