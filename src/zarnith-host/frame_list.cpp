/*
 * Converts between frame numbers and their short text. Both directions sort and drop repeats, so
 * parsing "3,1-2" and writing it again gives "1-3".
 */
#include "zarnith-host/frame_list.h"

#include <algorithm>

#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host {

std::string FrameListText(std::vector<int> frames) {
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        // Moves j to the last frame of the run that starts at i. This relies on the frames being
        // sorted without repeats; two neighbours already make a range, as in "4-5".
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

std::vector<int> ParseFrameList(const std::string& text) {
    std::vector<int> frames;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        FrameRange r;
        try {
            // For the last piece `comma` is npos, and the length is then large enough for substr
            // to take the rest. An empty piece, as in "1,,2" or after a trailing comma, is refused
            // by ParseFrameRange.
            r = ParseFrameRange(text.substr(start, comma - start));
        } catch (const ProgramError&) {
            // Replaces the error for one piece by one that quotes the whole list as typed.
            throw ProgramError("--frames '" + text +
                               "': expected a list of FIRST-LAST or FRAME joined by commas, "
                               "frames 0 or above, FIRST <= LAST");
        }
        for (int f = r.first; f <= r.last; ++f) {
            frames.push_back(f);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

} // namespace zarnith_host
