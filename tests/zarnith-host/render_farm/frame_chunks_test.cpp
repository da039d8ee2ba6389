// A farm job's frames cut into tasks: every frame in exactly one task, in order, no task above
// the chunk size, and no more tasks than needed, for whole ranges and for a resume's scattered
// frames alike; the array's index list matches the task count.
#include <gtest/gtest.h>

#include "zarnith-host/render_farm/frame_chunks.h"

namespace zarnith_host::farm {
namespace {

std::vector<int> Range(int first, int last) {
    std::vector<int> frames;
    for (int f = first; f <= last; ++f) {
        frames.push_back(f);
    }
    return frames;
}

TEST(TaskFrames, CoverTheFramesExactlyOnceInTasksOfAtMostTheChunk) {
    struct Case {
        std::vector<int> frames;
        int chunk;
        std::vector<std::vector<int>> tasks;
    };
    const std::vector<Case> cases = {
        {Range(1, 11), 4, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11}}},
        {Range(1001, 1010), 5, {Range(1001, 1005), Range(1006, 1010)}},
        {Range(0, 0), 10, {{0}}},
        {Range(7, 9), 1, {{7}, {8}, {9}}},
        {Range(1, 3), 50, {{1, 2, 3}}},
        // A resume: scattered frames grouped densely, not by their old chunk.
        {{3, 17, 18, 40, 41, 42, 99}, 3, {{3, 17, 18}, {40, 41, 42}, {99}}},
        {{}, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frames) + " chunk " + std::to_string(c.chunk));
        EXPECT_EQ(TaskFrames(c.frames, c.chunk), c.tasks);
    }
    // Every size of range and chunk up to 30: the tasks joined are the frames.
    for (int count = 1; count <= 30; ++count) {
        for (int chunk = 1; chunk <= 30; ++chunk) {
            const std::vector<int> frames = Range(100, 99 + count);
            const std::vector<std::vector<int>> tasks = TaskFrames(frames, chunk);
            std::vector<int> joined;
            for (const std::vector<int>& t : tasks) {
                EXPECT_FALSE(t.empty());
                EXPECT_LE(int(t.size()), chunk);
                joined.insert(joined.end(), t.begin(), t.end());
            }
            EXPECT_EQ(joined, frames) << count << " frames, chunk " << chunk;
            EXPECT_EQ(int(tasks.size()), (count + chunk - 1) / chunk);
        }
    }
}

TEST(TaskFrames, ArraySpecNamesEveryTaskWithItsThrottle) {
    EXPECT_EQ(ArraySpec(1, 0), "0");
    EXPECT_EQ(ArraySpec(10, 0), "0-9");
    EXPECT_EQ(ArraySpec(10, 4), "0-9%4");
}

} // namespace
} // namespace zarnith_host::farm
