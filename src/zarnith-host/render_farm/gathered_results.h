// The final step of a farm job, without reading a pixel: every frame of the range must have been
// claimed by a task (written, verified and recorded in its result file, task_report.h) and must
// still have the size and modification time its task recorded, so that a frame that failed, was
// never rendered, or was damaged or overwritten after its task ended is named. Where several
// result files claim a frame (a job and its resumes), the newest file's line counts.
#pragma once

#include <string>
#include <vector>

#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/verify_command.h"

namespace zarnith_host::farm {

struct GatheredFrames {
    std::vector<FrameFault> faults; // in frame order
    std::vector<int> unmatted;      // claimed frames written without a matte
};

GatheredFrames GatherTaskResults(const std::string& outputPattern, const FrameRange& frames,
                                 const std::string& resultsFolder);

// Before a resume: the frames of the range that a full verify has just found whole (all but
// `damaged`) and that no task's result claims as they are now (rendered before the job folder
// kept results, or by hand) are claimed in RESULTS/checked, so that the resumed job's final
// check counts them.
void ClaimCheckedFrames(const std::string& outputPattern, const FrameRange& frames,
                        const std::string& resultsFolder, const std::vector<int>& damaged);

} // namespace zarnith_host::farm
