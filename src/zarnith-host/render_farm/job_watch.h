// `--wait`: the submitting command follows its job until the verify job has ended. About once a
// second it asks the scheduler which of the job's tasks are pending or running and reads the
// tasks' result files (the local cluster keeps no accounting) for those that have ended: done
// (every frame written), failed (a frame failed or was never rendered; a task that left no result
// file, killed, counts as failed) and the frames written. On a terminal it keeps one line up to
// date; elsewhere it prints a line when the counts change, at most one every 10 seconds, and the
// last one at the end.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "zarnith-host/render_farm/active_job.h"

namespace zarnith_host::farm {

struct WatchedJob {
    std::string renderJob;
    std::string verifyJob;
    JobNames names;
    int tasks = 0;
    int frames = 0;                      // frames the tasks render
    std::filesystem::path resultsFolder; // results/
};

// Returns once the scheduler no longer shows the verify job; throws ProgramError when the
// scheduler cannot be asked for a minute on end.
void WatchJob(const WatchedJob& job, bool terminal, std::ostream& out);

} // namespace zarnith_host::farm
