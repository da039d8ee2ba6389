#include "zarnith-host/render_farm/job_script.h"

#include "zarnith-host/render_farm/shell_quote.h"

namespace zarnith_host::farm {

std::string RenderJobScript(const FrameChunks& chunks,
                            const std::vector<std::string>& renderArguments) {
    const std::string first = std::to_string(chunks.range.first);
    const std::string last = std::to_string(chunks.range.last);
    const std::string size = std::to_string(chunks.size);
    return "#!/bin/sh\n"
           "# One task of a zarnith-host farm job: array index i renders chunk i of frames " +
           first + "-" + last + ", " + size +
           " frames a chunk.\n"
           "set -eu\n"
           "first=" +
           first + " last=" + last + " chunk=" + size +
           "\n"
           "start=$((first + SLURM_ARRAY_TASK_ID * chunk))\n"
           "end=$((start + chunk - 1))\n"
           "if [ \"$end\" -gt \"$last\" ]; then end=$last; fi\n"
           "# The log's first line: the version of the program that renders (a node's own copy\n"
           "# may differ from the submitter's).\n" +
           ShellCommand({renderArguments.front(), "--version"}) +
           "\n"
           "exec " +
           ShellCommand(renderArguments) + " \"$start-$end\"\n";
}

std::string VerifyJobScript(const std::vector<std::string>& verifyArguments) {
    return "#!/bin/sh\n"
           "# The follow-up of a zarnith-host farm job: every frame there and whole, else the "
           "frames that are not.\n"
           "exec " +
           ShellCommand(verifyArguments) + "\n";
}

} // namespace zarnith_host::farm
