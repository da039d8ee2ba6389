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

// Buffers of a megabyte or more are mapped and returned to the system when freed, instead of
// being cached in the allocator's per-thread arenas (each of N threads would keep its own).
void ReturnLargeBuffersWhenFreed();

} // namespace zarnith_host
