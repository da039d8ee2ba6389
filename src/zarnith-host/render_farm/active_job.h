// One job at a time for one set of outputs: a job folder records the IDs of its last submission
// (`jobs`: the render job's and the verify job's), and a new submission or a --resume is refused
// while the scheduler still shows one of them. A recorded ID counts only when the job of that ID
// has the name and the working folder of this job folder's jobs, since a cluster may start its
// job numbers again (the local cluster does, on each start) and give an old ID to another job.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarnith_host::farm {

struct JobNames {
    std::string render; // "STEM-render"
    std::string verify; // "STEM-verify"
};

// Held for the length of a submission, so that two submissions to one folder at the same time
// cannot both pass the check; throws ProgramError when another holds it.
class SubmissionLock {
public:
    SubmissionLock(const std::filesystem::path& folder, const std::string& flag);
    ~SubmissionLock();
    SubmissionLock(const SubmissionLock&) = delete;
    SubmissionLock& operator=(const SubmissionLock&) = delete;

private:
    int fd_ = -1;
};

// Throws ProgramError, starting with `flag`, naming the recorded jobs and how to cancel them,
// when the scheduler still shows one of them (queued, running or ending) with `names` and the
// job folder as its working folder; also when the scheduler cannot be asked.
void RefuseWhileRecordedJobsRun(const std::filesystem::path& folder, const JobNames& names,
                                const std::string& flag);

// Records the submission's two job IDs in the folder.
void RecordJobs(const std::filesystem::path& folder, const std::string& renderJob,
                const std::string& verifyJob);

} // namespace zarnith_host::farm
