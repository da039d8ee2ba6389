/*
 * Cuts a frame list into consecutive groups and writes the zero-based index list for them; the two
 * agree when ArraySpec gets the number of groups.
 */
#include "zarnith-host/render_farm/frame_chunks.h"

namespace zarnith_host::farm {

std::vector<std::vector<int>> TaskFrames(const std::vector<int>& frames, int chunk) {
    std::vector<std::vector<int>> tasks;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i % size_t(chunk) == 0) {
            tasks.emplace_back();
        }
        tasks.back().push_back(frames[i]);
    }
    return tasks;
}

std::string ArraySpec(int tasks, int maxRunning) {
    // Twelve tasks with at most 4 running give "0-11%4"; one task gives "0".
    std::string array = tasks == 1 ? "0" : "0-" + std::to_string(tasks - 1);
    if (maxRunning > 0) {
        array += '%';
        array += std::to_string(maxRunning);
    }
    return array;
}

} // namespace zarnith_host::farm
