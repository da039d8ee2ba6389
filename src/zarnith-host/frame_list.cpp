/*
 * Sorts the frames and drops repeats, so that consecutive numbers become neighbours and a single
 * pass can write each run.
 */
#include "zarnith-host/frame_list.h"

#include <algorithm>

namespace zarnith_host {

std::string FrameListText(std::vector<int> frames) {
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        // Extends the run that starts at i: 3,4,5,9 gives "3-5", then "9". After the sort INT_MAX
        // can only come last, where the bound test stops before the addition could overflow.
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) {
            ++j;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(frames[i]);
        if (j > i) {
            text += '-';
            text += std::to_string(frames[j]);
        }
        i = j + 1;
    }
    return text;
}

} // namespace zarnith_host
