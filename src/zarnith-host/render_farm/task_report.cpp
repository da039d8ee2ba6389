/*
 * Describes a task's frames in two forms: log text for people and a result file for other
 * processes to parse. StampFrame takes the size and time of an output file, WriteTaskResult stores
 * them with the frame's state, and ReadTaskResult turns the lines back into TaskFrames. StateName
 * and StateOf share one set of words, which keeps writer and reader in agreement.
 */
#include "zarnith-host/render_farm/task_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "layerio/atomic_file.h"
#include "zarnith-host/frame_list.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/program_version.h"

namespace zarnith_host::farm {
namespace {

const char* StateName(FrameState s) {
    switch (s) {
    case FrameState::Written:
        return "written";
    case FrameState::Unmatted:
        return "unmatted";
    case FrameState::Failed:
        return "failed";
    case FrameState::Unrendered:
        return "unrendered";
    }
    return "unrendered";
}

// Finds the state by comparing the word with the name of each candidate, and leaves `s` alone when
// none fits. A new state has to join this list too, or its lines are skipped on reading.
bool StateOf(const std::string& name, FrameState& s) {
    for (const FrameState candidate :
         {FrameState::Written, FrameState::Unmatted, FrameState::Failed, FrameState::Unrendered}) {
        if (name == StateName(candidate)) {
            s = candidate;
            return true;
        }
    }
    return false;
}

std::string HostName() {
    // The zeroed buffer and the length one short keep a terminating zero even if a long host name
    // is cut.
    char name[256] = {};
    return gethostname(name, sizeof(name) - 1) == 0 ? std::string(name) : std::string("unknown");
}

} // namespace

std::string TaskLogHeader(const std::vector<int>& frames) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::ostringstream line;
    line << ProgramVersion() << " task on " << HostName() << ": frames " << FrameListText(frames)
         << ", started " << std::put_time(&utc, "%Y-%m-%d %H:%M:%S UTC");
    return line.str();
}

void PrintTaskSummary(const std::vector<TaskFrame>& frames, double seconds, std::ostream& out) {
    // Indexed by the enum's value, so a fifth state needs a larger array.
    int counts[4] = {};
    for (const TaskFrame& f : frames) {
        ++counts[int(f.state)];
        out << "frame " << f.frame << ": ";
        if (f.state == FrameState::Unrendered) {
            out << "not rendered\n";
        } else {
            // The fixed format and the precision stay set on the caller's stream afterwards.
            out << std::fixed << std::setprecision(2) << f.seconds << " s, " << StateName(f.state)
                << "\n";
        }
    }
    out << "totals: " << frames.size() << " frames, " << counts[int(FrameState::Written)]
        << " written, " << counts[int(FrameState::Unmatted)] << " unmatted, "
        << counts[int(FrameState::Failed)] << " failed, " << counts[int(FrameState::Unrendered)]
        << " not rendered, " << std::fixed << std::setprecision(2) << seconds << " s\n";
}

bool StampFrame(const std::string& path, TaskFrame& frame) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    frame.size = uintmax_t(st.st_size);
    // Whole nanoseconds in 64 bits compare exactly: 2 s and 5 ns give 2000000005.
    frame.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

void WriteTaskResult(const std::string& path, const std::vector<TaskFrame>& frames) {
    layerio::AtomicFile file(path);
    {
        std::ofstream text(file.tempPath(), std::ios::binary | std::ios::trunc);
        for (const TaskFrame& f : frames) {
            text << f.frame << ' ' << StateName(f.state) << ' ' << std::fixed
                 << std::setprecision(3) << f.seconds << ' ' << f.size << ' ' << f.mtimeNs << '\n';
        }
        // Closing flushes the buffered text, so a write that fails only now, as on a full disk,
        // shows in the test below. The throw then skips commit().
        text.close();
        if (!text) {
            throw ProgramError(path + ": cannot write the task's result");
        }
    }
    file.commit();
}

std::vector<TaskFrame> ReadTaskResult(const std::string& path) {
    std::vector<TaskFrame> frames;
    std::ifstream text(path);
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        TaskFrame f;
        std::string state;
        // A line with fewer than five fields or an unknown state is dropped; words after the fifth
        // are ignored.
        if (words >> f.frame >> state >> f.seconds >> f.size >> f.mtimeNs &&
            StateOf(state, f.state)) {
            frames.push_back(f);
        }
    }
    return frames;
}

} // namespace zarnith_host::farm
