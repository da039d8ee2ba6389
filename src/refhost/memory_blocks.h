// Filling and copying large blocks of memory at the speed of the memory: blocks shared out over
// up to eight threads, and stores that bypass the cache (SSE2 non-temporal stores) for blocks
// larger than the last-level cache, which would only be evicted again before they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace refhost {

// The size of the machine's last-level cache in bytes (an assumed 8 MiB when it cannot be read).
size_t LastLevelCacheBytes();

// Whether a pass writing `bytes` of memory uses non-temporal stores: when it writes more than the
// streaming threshold, by default the last-level cache's size.
bool StreamsBytes(size_t bytes);

// Sets the streaming threshold for every later pass (tests and benchmarks choose it, so that the
// streaming path runs on small buffers whatever the machine's cache size); returns the previous
// one. A pass reads it once, when it starts.
size_t SetStreamingThresholdBytes(size_t bytes);

// How many threads a pass writing `bytes` of memory uses: 1 below a few MiB, else up to eight (at
// most the number of cores).
unsigned MemoryPassThreads(size_t bytes);

// Calls part(begin, end) for `threads` consecutive parts of [0, count), each on a thread of its
// own (the calling thread takes the first), and returns when all are done. Part boundaries are
// multiples of `grain` (except count).
void ForEachPart(int64_t count, int64_t grain, unsigned threads,
                 const std::function<void(int64_t begin, int64_t end)>& part);

// Writes `bytes` bytes at dst with the repeated 16-byte pattern: byte k gets pattern[k % 16].
// With `stream`, the aligned 16-byte blocks are written with non-temporal stores (the caller ends
// its streaming with StreamingDone on the same thread).
void FillPattern(unsigned char* dst, size_t bytes, const unsigned char (&pattern)[16], bool stream);

// memcpy of non-overlapping blocks; with `stream`, non-temporal stores as above.
void CopyBytes(unsigned char* dst, const unsigned char* src, size_t bytes, bool stream);

// Orders this thread's non-temporal stores before its later stores (a store fence).
void StreamingDone();

} // namespace refhost
