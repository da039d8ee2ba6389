// How many frames of a sequence render at once (-j), when the command line does not say, and how
// the memory of frames rendered at once is kept from piling up.
#pragma once

#include <cstdint>

namespace zarnith_host {

// Bytes a frame in flight holds per pixel: the input colour and the output at 32-bit float RGBA
// (16 bytes each), the ID and coverage channels and their staging while read (about 12), and the
// OpenEXR line buffers of one file at its share of the threads (a few), rounded up for layers of
// more channels. Measured on the built-in scene at 1920 x 1080 with --coverage: about 60 MB per
// frame at once beside the first (bench/farm_bench.py).
inline constexpr int64_t BytesPerPixelInFlight = 48;

// The CPUs this process may run on (its affinity, as a scheduler's task sets it), at least 1.
int UsableCores();
// The memory the system can give without swapping (MemAvailable), or 0 when unknown.
int64_t AvailableMemory();

// Frames at once by default: one per usable core, as many as half the available memory holds at
// `pixels` per frame, at most `frames`, at least 1.
int DefaultJobs(int frames, int64_t pixels);

// Buffers of 4 MiB or more (a frame's images and channels) are mapped and returned to the system
// when freed, instead of being cached in the allocator's per-thread arenas, where each of N
// threads would keep its own. Smaller ones (OpenEXR's line buffers, a chunk each: 1.8 MB for a
// 1920 x 1080 layer of 15 channels) stay cached for the next frame: mapping and returning those
// too cost -j 8 a tenth of its frames per second, for about 12 % less peak memory.
void ReturnLargeBuffersWhenFreed();

} // namespace zarnith_host
