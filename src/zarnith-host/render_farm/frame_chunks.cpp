/*
 * Maps between frames and chunk indices, and writes chosen indices as an sbatch array list.
 */
#include "zarnith-host/render_farm/frame_chunks.h"

#include <algorithm>

#include "zarnith-host/frame_list.h"

namespace zarnith_host::farm {

// With frames 1-25 and size 10, chunk 2 starts at 1 + 2 * 10 = 21 and would end at 30, so it is
// clamped to 25.
FrameRange FrameChunks::chunk(int index) const {
    const int first = range.first + index * size;
    return {first, std::min(range.last, first + (size - 1))};
}

std::vector<int> ChunksHolding(const FrameChunks& chunks, const std::vector<int>& frames) {
    std::vector<int> indices;
    for (const int frame : frames) {
        indices.push_back(chunks.chunkOf(frame));
    }
    // unique only drops neighbours that are equal, so the sort must come first.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

std::string ArraySpec(const std::vector<int>& chunkIndices, int maxRunning) {
    std::string array = FrameListText(chunkIndices);
    if (maxRunning > 0) {
        array += '%';
        array += std::to_string(maxRunning);
    }
    return array;
}

} // namespace zarnith_host::farm
