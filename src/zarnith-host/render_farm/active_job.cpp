/*
 * Keeps two submissions from using one job folder at once: a file lock covers submissions that
 * overlap, and recorded job IDs looked up in squeue cover jobs that outlive the program. The lock
 * has to be held from the check until the new IDs are recorded, or a second submission could pass
 * on the old IDs.
 */
#include "zarnith-host/render_farm/active_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "zarnith-host/program_error.h"
#include "zarnith-host/render_farm/child_process.h"
#include "zarnith-host/render_farm/job_folder.h"

namespace zarnith_host::farm {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty list, which the check takes as nothing to wait for.
// Tokens with anything but digits are dropped: "41 42x" gives only 41.
std::vector<std::string> RecordedJobs(const fs::path& folder) {
    std::vector<std::string> ids;
    std::ifstream text(folder / "jobs");
    for (std::string id; text >> id;) {
        if (id.find_first_not_of("0123456789") == std::string::npos) {
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace

SubmissionLock::SubmissionLock(const fs::path& folder, const std::string& flag) {
    const fs::path path = folder / ".lock";
    // A flock lock belongs to the open file, so without O_CLOEXEC a program started meanwhile
    // could inherit the descriptor and keep the lock after this object closes it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throw ProgramError(flag + ": " + path.string() + ": cannot be opened");
    }
    // LOCK_NB fails at once instead of waiting. The descriptor is closed here because the
    // destructor does not run when a constructor throws.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        throw ProgramError(flag + ": another submission to " + folder.string() +
                           " is under way; try again when it has ended");
    }
}

// Closing releases the lock; the .lock file itself stays in the folder.
SubmissionLock::~SubmissionLock() {
    ::close(fd_);
}

void RefuseWhileRecordedJobsRun(const fs::path& folder, const JobNames& names,
                                const std::string& flag) {
    const std::vector<std::string> recorded = RecordedJobs(folder);
    if (recorded.empty()) {
        return;
    }
    // By name, not by ID: asking for a job ID the scheduler has forgotten is an error.
    const ChildResult r =
        RunChild({"squeue", "-h", "--name=" + names.render + "," + names.verify, "-o", "%F|%j|%Z"});
    if (r.exitCode != 0) {
        throw ProgramError(flag +
                           ": cannot ask the scheduler whether the last job for these "
                           "outputs still runs (squeue exited " +
                           std::to_string(r.exitCode) + ")");
    }
    std::set<std::string> shown; // the IDs of jobs of these names in this folder
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // In "41|m-render|/shots/m.farm", %F gives 41 for every task of an array, matching the
        // recorded ID, and the folder is all that follows the second bar.
        const size_t a = line.find('|');
        const size_t b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) {
            continue;
        }
        std::error_code ec;
        // With ec, a path that cannot be compared counts as no match instead of throwing.
        if (fs::equivalent(line.substr(b + 1), folder, ec)) {
            shown.insert(line.substr(0, a));
        }
    }
    std::vector<std::string> running;
    for (const std::string& id : recorded) {
        if (shown.count(id) > 0) {
            running.push_back(id);
        }
    }
    if (running.empty()) {
        return;
    }
    std::string ids;
    std::string cancel;
    for (const std::string& id : running) {
        ids += (ids.empty() ? "" : ",") + id;
        cancel += " " + id;
    }
    throw ProgramError(flag + ": a job for these outputs is still queued or running (job " + ids +
                       ", " + folder.string() + "); wait for it, or cancel it with scancel" +
                       cancel + " and submit again");
}

void RecordJobs(const fs::path& folder, const std::string& renderJob,
                const std::string& verifyJob) {
    WriteJobFile(folder / "jobs", renderJob + " " + verifyJob + "\n");
}

} // namespace zarnith_host::farm
