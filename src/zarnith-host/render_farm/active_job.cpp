#include "zarnith-host/render_farm/active_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "zarnith-host/program_error.h"
#include "zarnith-host/render_farm/child_process.h"
#include "zarnith-host/render_farm/job_folder.h"

namespace zarnith_host::farm {
namespace {

namespace fs = std::filesystem;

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
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throw ProgramError(flag + ": " + path.string() + ": cannot be opened");
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        throw ProgramError(flag + ": another submission to " + folder.string() +
                           " is under way; try again when it has ended");
    }
}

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
    std::vector<std::string> running;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t a = line.find('|');
        const size_t b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, a);
        const std::string workDir = line.substr(b + 1);
        std::error_code ec;
        const bool here = fs::equivalent(workDir, folder, ec);
        for (const std::string& r0 : recorded) {
            if (r0 == id && here &&
                std::find(running.begin(), running.end(), id) == running.end()) {
                running.push_back(id);
            }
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
