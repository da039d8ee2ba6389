// How many frames of a sequence render at once (-j), when the command line does not say, and how
// the memory of frames rendered at once is kept from piling up.
#pragma once

#include <cstdint>

namespace zarnith_host {

// The CPUs this process may run on (its affinity, as a scheduler's task sets it), at least 1.
int UsableCores();

// Frames at once: one per core of `cores`, as many as `budget` bytes hold at `frameBytes` a frame
// (when both are known, above 0), at most `frames`, at least 1.
int JobsFor(int frames, int64_t frameBytes, int cores, int64_t budget);
// Frames at once by default: JobsFor the usable cores and `budget` (--max-bytes, by default half
// the available memory), with `frameBytes` the first frame's estimate (layerio/frame_memory.h:
// its channels, ranks included, and the host's buffers).
int DefaultJobs(int frames, int64_t frameBytes, int64_t budget);

// Buffers of 4 MiB or more (a frame's images and channels) are mapped and returned to the system
// when freed, instead of being cached in the allocator's per-thread arenas, where each of N
// threads would keep its own. Smaller ones (OpenEXR's line buffers, a chunk each: 1.8 MB for a
// 1920 x 1080 layer of 15 channels) stay cached for the next frame: mapping and returning those
// too cost -j 8 a tenth of its frames per second, for about 12 % less peak memory.
void ReturnLargeBuffersWhenFreed();

} // namespace zarnith_host
