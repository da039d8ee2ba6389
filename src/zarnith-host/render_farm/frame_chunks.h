// A farm job's frames cut into tasks: each task renders a frame list of at most `chunk` frames,
// the frames taken in order, so that a whole range becomes the chunks first..first+chunk-1 and
// so on (the last one shorter), and a resume's scattered frames are grouped just as densely.
#pragma once

#include <string>
#include <vector>

namespace zarnith_host::farm {

// The frames (ascending, each once) in groups of at most `chunk` (1 or more), in order: every
// frame in exactly one group.
std::vector<std::vector<int>> TaskFrames(const std::vector<int>& frames, int chunk);

// An array job's index list for `tasks` tasks: "0-9" (the scheduler's syntax), with "%K" when at
// most `maxRunning` (above 0) may run at once.
std::string ArraySpec(int tasks, int maxRunning);

} // namespace zarnith_host::farm
