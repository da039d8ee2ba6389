// What a farm task says about its frames: the first line of its log (where, which frames, when),
// and its result file in the job folder, one line a frame, which the final job and `--wait` read
// (the local cluster keeps no accounting, so a task's outcome is read from here, not from the
// scheduler).
//
// A result file holds lines "FRAME STATE SECONDS SIZE MTIME_NS": STATE is written, unmatted
// (written without a matte, exit 3), failed or unrendered (never started: the task was stopped);
// SIZE and MTIME_NS (the file's modification time in nanoseconds) are those of a frame the task
// wrote and verified, else 0.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zarnith_host::farm {

enum class FrameState { Written, Unmatted, Failed, Unrendered };

struct TaskFrame {
    int frame = 0;
    FrameState state = FrameState::Unrendered;
    double seconds = 0;
    uintmax_t size = 0;
    int64_t mtimeNs = 0;
};

// "zarnith-host task on HOST: frames 1-10, started 2027-01-03 01:30:00 UTC": the log's first line.
std::string TaskLogHeader(const std::vector<int>& frames);

// A line per frame ("frame 12: 1.23 s, written") and the totals: the log's last lines.
void PrintTaskSummary(const std::vector<TaskFrame>& frames, double seconds, std::ostream& out);

// The size and modification time of `path` into `frame`; false when it cannot be read.
bool StampFrame(const std::string& path, TaskFrame& frame);

// Written under a temporary name and renamed; throws ProgramError when it cannot be.
void WriteTaskResult(const std::string& path, const std::vector<TaskFrame>& frames);

// The frames of a result file; empty when it cannot be read, lines that do not parse skipped.
std::vector<TaskFrame> ReadTaskResult(const std::string& path);

} // namespace zarnith_host::farm
