/*
 * Judges a farm job by comparing what the tasks recorded about their frames with the files as they
 * stand now. GatherTaskResults merges the result files into one claim a frame and walks the range,
 * sorting frames into faults and unmatted ones. ClaimCheckedFrames runs the same gathering before
 * a resume and writes claims for faulted frames that a full verify found whole.
 */
#include "zarnith-host/render_farm/gathered_results.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "zarnith-host/render_farm/task_report.h"

namespace zarnith_host::farm {

namespace fs = std::filesystem;

GatheredFrames GatherTaskResults(const std::string& outputPattern, const FrameRange& frames,
                                 const std::string& resultsFolder) {
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    // A results folder that cannot be read gives no files instead of an exception, so the whole
    // range is then reported as faults.
    for (const auto& entry : fs::directory_iterator(resultsFolder, ec)) {
        if (entry.is_regular_file(ec) && entry.path().filename().string()[0] != '.') {
            files.emplace_back(entry.last_write_time(ec), entry.path());
        }
    }
    // Oldest first, so that a newer file's claim overwrites an older one in the map; equal times
    // fall back on path order.
    std::sort(files.begin(), files.end());
    std::map<int, TaskFrame> claims;
    for (const auto& [time, path] : files) {
        for (const TaskFrame& f : ReadTaskResult(path.string())) {
            claims[f.frame] = f;
        }
    }

    const FramePattern output(outputPattern, "OUTPUT");
    GatheredFrames g;
    for (int frame = frames.first; frame <= frames.last; ++frame) {
        const std::string path = output.expand(frame);
        const auto claim = claims.find(frame);
        TaskFrame now;
        const bool exists = StampFrame(path, now);
        std::string why;
        // The order decides the reason given. Unmatted is tested last, so a frame lands in that
        // list only if its file still has the recorded size and time; a changed one is a fault.
        if (claim == claims.end()) {
            why = exists ? "not claimed by any task" : "missing";
        } else if (claim->second.state == FrameState::Failed) {
            why = "its task failed";
        } else if (claim->second.state == FrameState::Unrendered) {
            why = exists ? "not rendered by its task (stopped)" : "missing (its task was stopped)";
        } else if (!exists) {
            why = "missing (removed after its task wrote it)";
        } else if (now.size != claim->second.size || now.mtimeNs != claim->second.mtimeNs) {
            why = "changed after its task wrote it";
        } else if (claim->second.state == FrameState::Unmatted) {
            g.unmatted.push_back(frame);
        }
        if (!why.empty()) {
            g.faults.push_back({frame, path + ": " + why, {}});
        }
    }
    return g;
}

void ClaimCheckedFrames(const std::string& outputPattern, const FrameRange& frames,
                        const std::string& resultsFolder, const std::vector<int>& damaged) {
    const FramePattern output(outputPattern, "OUTPUT");
    std::vector<TaskFrame> checked;
    for (const FrameFault& f : GatherTaskResults(outputPattern, frames, resultsFolder).faults) {
        TaskFrame claim;
        claim.frame = f.frame;
        claim.state = FrameState::Written;
        // With gathering faults 2 and 3 and `damaged` holding 3, only frame 2 is claimed, with the
        // size and time its file has now.
        if (std::find(damaged.begin(), damaged.end(), f.frame) == damaged.end() &&
            StampFrame(output.expand(f.frame), claim)) {
            checked.push_back(claim);
        }
    }
    WriteTaskResult((fs::path(resultsFolder) / "checked").string(), checked);
}

} // namespace zarnith_host::farm
