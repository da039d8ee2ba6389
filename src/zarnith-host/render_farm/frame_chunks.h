// A farm job's frames cut into chunks, one a task: chunk i holds frames first + i*size on, the
// last chunk clamped to the range's last frame.
#pragma once

#include <string>
#include <vector>

#include "zarnith-host/frame_pattern.h"

namespace zarnith_host::farm {

struct FrameChunks {
    FrameRange range;
    int size = 1; // frames per chunk, 1 or more

    int count() const { return (range.count() + size - 1) / size; }
    FrameRange chunk(int index) const;
    int chunkOf(int frame) const { return (frame - range.first) / size; }
};

// The chunks holding any of `frames` (frames of the range), ascending, each once.
std::vector<int> ChunksHolding(const FrameChunks& chunks, const std::vector<int>& frames);

// An array job's index list for the chunks: "0-9", "3,7-8" (the scheduler's syntax, the same as a
// frame list), with "%K" when at most `maxRunning` (above 0) may run at once.
std::string ArraySpec(const std::vector<int>& chunkIndices, int maxRunning);

} // namespace zarnith_host::farm
