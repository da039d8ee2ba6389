/*
 * Polls the scheduler and the results folder about once a second and prints the job's progress
 * until the verify job has left the queue. A round starts from a fresh JobCounts: WatchJob fills
 * in pending and running from squeue, CountResults then adds the ended tasks from their files, and
 * Line turns the counts into text. That order matters, because CountResults takes a task that
 * neither squeue nor a file accounts for as failed.
 */
#include "zarnith-host/render_farm/job_watch.h"

#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

#include "zarnith-host/program_error.h"
#include "zarnith-host/render_farm/child_process.h"
#include "zarnith-host/render_farm/task_report.h"

namespace zarnith_host::farm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct JobCounts {
    int pending = 0;
    int running = 0;
    int done = 0;
    int failed = 0;
    int written = 0;
    bool verifyQueued = false;

    bool operator==(const JobCounts&) const = default;
};

// The array's tasks that have ended, from their result files.
void CountResults(const WatchedJob& job, JobCounts& c) {
    std::error_code ec;
    // The dot keeps job 12 from matching the files of job 123.
    const std::string prefix = job.renderJob + ".";
    // With 10 tasks, 2 pending, 3 running and 4 files, 1 task is left over and counts as failed.
    // The max below holds the remainder at zero when a task has written its file while squeue
    // still showed it.
    int ended = 0;
    for (const auto& entry : fs::directory_iterator(job.resultsFolder, ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0) {
            continue;
        }
        ++ended;
        bool whole = true;
        for (const TaskFrame& f : ReadTaskResult(entry.path().string())) {
            const bool written = f.state == FrameState::Written || f.state == FrameState::Unmatted;
            c.written += written ? 1 : 0;
            whole = whole && written;
        }
        (whole ? c.done : c.failed) += 1;
    }
    // Tasks the scheduler no longer shows that left no result: killed before they could write it.
    c.failed += std::max(0, job.tasks - c.pending - c.running - ended);
}

std::string Line(const WatchedJob& job, const JobCounts& c) {
    std::ostringstream line;
    line << "render job " << job.renderJob << ": " << c.pending << " pending, " << c.running
         << " running, " << c.done << " done, " << c.failed << " failed of " << job.tasks
         << (job.tasks == 1 ? " task" : " tasks") << "; " << c.written << " of " << job.frames
         << " frames written";
    return line.str();
}

} // namespace

void WatchJob(const WatchedJob& job, bool terminal, std::ostream& out) {
    const auto interval = std::chrono::milliseconds(1000);
    auto lastAnswer = Clock::now();
    // An hour back, so that the 10 second gap does not hold up the first line.
    auto lastPrinted = Clock::now() - std::chrono::hours(1);
    JobCounts printed;
    // No poll can count -1, so the first counts differ from these and are printed.
    printed.pending = -1;
    while (true) {
        // -r gives each array task its own line and %F the ID of the whole array, so tasks are
        // counted by comparing IDs; other jobs of the same name drop out there.
        const ChildResult r =
            RunChild({"squeue", "-h", "-r", "--name=" + job.names.render + "," + job.names.verify,
                      "-o", "%F|%T"});
        if (r.exitCode != 0) {
            // A successful query restarts the minute.
            if (Clock::now() - lastAnswer > std::chrono::minutes(1)) {
                throw ProgramError("--wait: the scheduler has not answered for a minute (squeue "
                                   "exited " +
                                   std::to_string(r.exitCode) + "); the job may still run: " +
                                   "squeue -j " + job.renderJob + "," + job.verifyJob);
            }
            std::this_thread::sleep_for(interval);
            continue;
        }
        lastAnswer = Clock::now();
        JobCounts c;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const size_t bar = line.find('|');
            const std::string id = line.substr(0, bar);
            // A state other than PENDING counts as running, also one such as COMPLETING.
            const std::string state = bar == std::string::npos ? "" : line.substr(bar + 1);
            if (id == job.verifyJob) {
                c.verifyQueued = true;
            } else if (id == job.renderJob) {
                (state == "PENDING" ? c.pending : c.running) += 1;
            }
        }
        CountResults(job, c);
        // Both jobs must be queued before the call, or the first poll already looks like the end.
        const bool ended = !c.verifyQueued;
        const auto now = Clock::now();
        if (terminal) {
            if (!(c == printed) || ended) {
                // The escape sequence clears what a longer earlier line left behind.
                out << "\r" << Line(job, c) << "\033[K" << (ended ? "\n" : "") << std::flush;
                printed = c;
            }
        } else if ((!(c == printed) && now - lastPrinted >= std::chrono::seconds(10)) ||
                   (ended && !(c == printed))) {
            // Counts held back by the gap leave `printed` as it was, so they still differ at a
            // later poll.
            out << Line(job, c) << "\n" << std::flush;
            printed = c;
            lastPrinted = now;
        }
        if (ended) {
            return;
        }
        std::this_thread::sleep_for(interval);
    }
}

} // namespace zarnith_host::farm
