/*
 * Fills and copies large memory blocks, split over threads and optionally written past the cache.
 * A caller asks how many threads a pass deserves and whether its size exceeds the streaming
 * threshold, shares the range out with ForEachPart, and passes the streaming choice to FillPattern
 * or CopyBytes. Each thread that streamed then calls StreamingDone itself, since the fence orders
 * only the calling thread's stores. The threshold is the one piece of changeable shared state; it
 * starts at the detected cache size.
 */
#include "refhost/memory_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "refhost/usable_cpus.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define REFHOST_STREAMING_STORES 1
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <fstream>
#include <string>
#endif

namespace refhost {
namespace {

constexpr size_t AssumedCacheBytes = size_t(8) << 20;
// Below this many bytes one thread does the work: starting threads would cost more than it saves.
constexpr size_t BytesPerThread = size_t(1) << 20;
constexpr unsigned MaxThreads = 8;

// Returns 0 when nothing could be read, which LastLevelCacheBytes turns into the assumed size.
size_t ReadLastLevelCacheBytes() {
#if defined(_WIN32)
    DWORD length = 0;
    // The call without a buffer only reports the length needed; the second call fills the records
    // and updates length.
    GetLogicalProcessorInformation(nullptr, &length);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(
        length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    if (length == 0 || !GetLogicalProcessorInformation(info.data(), &length)) {
        return 0;
    }
    size_t largest = 0;
    for (size_t i = 0; i < length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); ++i) {
        if (info[i].Relationship == RelationCache) {
            largest = std::max(largest, size_t(info[i].Cache.Size));
        }
    }
    return largest;
#else
    // The kernel's description of the first core's caches: the highest level is the last. (The C
    // library's sysconf reports what the processor's identification claims, which in a virtual
    // machine can be the whole host's cache.)
    size_t largest = 0;
    int deepest = 0;
    for (int index = 0; index < 8; ++index) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index);
        std::ifstream levelFile(dir + "/level");
        std::ifstream sizeFile(dir + "/size");
        int level = 0;
        size_t size = 0;
        std::string unit;
        if (!(levelFile >> level) || !(sizeFile >> size)) {
            // An unreadable entry is skipped rather than ending the search, so gaps in the
            // numbering do no harm.
            continue;
        }
        std::getline(sizeFile, unit);
        // The suffix follows the number directly: "32768K" reads as 32768 and "K", giving 33554432
        // bytes. Without a known suffix the number counts as bytes.
        const size_t scale = unit == "K" ? 1024 : unit == "M" ? size_t(1) << 20 : 1;
        if (level > deepest || (level == deepest && size * scale > largest)) {
            deepest = level;
            largest = size * scale;
        }
    }
    return largest;
#endif
}

} // namespace

size_t LastLevelCacheBytes() {
    // Detection runs once, on the first call; initialisation of a local static is thread-safe.
    static const size_t bytes = [] {
        const size_t read = ReadLastLevelCacheBytes();
        return read > 0 ? read : AssumedCacheBytes;
    }();
    return bytes;
}

namespace {

// The streaming threshold: the cache size until a caller sets one.
std::atomic<size_t>& StreamingThreshold() {
    static std::atomic<size_t> threshold{LastLevelCacheBytes()};
    return threshold;
}

} // namespace

bool StreamsBytes(size_t bytes) {
    // Relaxed order is enough because the threshold guards no other data. The comparison is
    // strict: a pass of exactly the threshold size does not stream.
    return bytes > StreamingThreshold().load(std::memory_order_relaxed);
}

size_t SetStreamingThresholdBytes(size_t bytes) {
    return StreamingThreshold().exchange(bytes);
}

unsigned MemoryPassThreads(size_t bytes) {
    const unsigned cores = FrameCpus();
    // Whole MiB count: 3.5 MiB asks for 3 threads, and anything under 2 MiB stays on one.
    const size_t wanted = std::max<size_t>(1, bytes / BytesPerThread);
    return unsigned(std::min<size_t>({wanted, cores, MaxThreads}));
}

void ForEachPart(int64_t count, int64_t grain, unsigned threads,
                 const std::function<void(int64_t, int64_t)>& part) {
    grain = std::max<int64_t>(grain, 1);
    const int64_t grains = (count + grain - 1) / grain;
    // There are never more parts than grains, so no thread gets an empty range. A count of 0 still
    // calls part once, with (0, 0).
    const int64_t parts = std::clamp<int64_t>(int64_t(threads), 1, std::max<int64_t>(grains, 1));
    // Splitting whole grains keeps the boundaries aligned: count 10, grain 4 and 2 threads give 3
    // grains, and parts [0, 4) and [4, 10), the last end cut from 12 to count.
    const auto begin = [&](int64_t p) { return std::min(count, p * grains / parts * grain); };
    if (parts <= 1) {
        part(0, count);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(size_t(parts - 1));
    for (int64_t p = 1; p < parts; ++p) {
        // Each thread gets its own copy of the callable, but whatever it captured by reference is
        // shared between the parts.
        pool.emplace_back(part, begin(p), begin(p + 1));
    }
    part(0, begin(1));
    for (std::thread& t : pool) {
        t.join();
    }
}

void FillPattern(unsigned char* dst, size_t bytes, const unsigned char (&pattern)[16],
                 bool stream) {
#if defined(REFHOST_STREAMING_STORES)
    // The minimum of 64 bytes also guarantees that the unaligned head, at most 15 bytes, fits
    // within the block.
    if (stream && bytes >= 64) {
        // Bytes up to the next 16-byte boundary, which _mm_stream_si128 requires: an address
        // ending in hex 5 gives 11, an aligned one 0.
        const size_t head = size_t(-reinterpret_cast<uintptr_t>(dst)) & 15u;
        for (size_t k = 0; k < head; ++k) {
            dst[k] = pattern[k];
        }
        // The pattern as it continues at the first aligned byte.
        unsigned char rotated[16];
        // With a head of 11, rotated starts at pattern[11] and reaches pattern[0] at index 5.
        for (size_t k = 0; k < 16; ++k) {
            rotated[k] = pattern[(head + k) & 15u];
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rotated));
        const size_t blocks = (bytes - head) / 16;
        auto* out = reinterpret_cast<__m128i*>(dst + head);
        size_t i = 0;
        for (; i + 4 <= blocks; i += 4) {
            _mm_stream_si128(out + i, v);
            _mm_stream_si128(out + i + 1, v);
            _mm_stream_si128(out + i + 2, v);
            _mm_stream_si128(out + i + 3, v);
        }
        for (; i < blocks; ++i) {
            _mm_stream_si128(out + i, v);
        }
        // k still counts from dst, so the tail keeps the pattern's phase without the rotation.
        for (size_t k = head + blocks * 16; k < bytes; ++k) {
            dst[k] = pattern[k & 15u];
        }
        return;
    }
#else
    (void)stream;
#endif
    size_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        std::memcpy(dst + k, pattern, 16);
    }
    for (; k < bytes; ++k) {
        dst[k] = pattern[k & 15u];
    }
}

void CopyBytes(unsigned char* dst, const unsigned char* src, size_t bytes, bool stream) {
#if defined(REFHOST_STREAMING_STORES)
    if (stream && bytes >= 64) {
        const size_t head = size_t(-reinterpret_cast<uintptr_t>(dst)) & 15u;
        std::memcpy(dst, src, head);
        const size_t blocks = (bytes - head) / 16;
        auto* out = reinterpret_cast<__m128i*>(dst + head);
        // Only dst is aligned by the head; src may sit at any offset, hence the unaligned loads.
        const auto* in = reinterpret_cast<const __m128i*>(src + head);
        size_t i = 0;
        for (; i + 4 <= blocks; i += 4) {
            const __m128i a = _mm_loadu_si128(in + i);
            const __m128i b = _mm_loadu_si128(in + i + 1);
            const __m128i c = _mm_loadu_si128(in + i + 2);
            const __m128i d = _mm_loadu_si128(in + i + 3);
            _mm_stream_si128(out + i, a);
            _mm_stream_si128(out + i + 1, b);
            _mm_stream_si128(out + i + 2, c);
            _mm_stream_si128(out + i + 3, d);
        }
        for (; i < blocks; ++i) {
            _mm_stream_si128(out + i, _mm_loadu_si128(in + i));
        }
        const size_t done = head + blocks * 16;
        std::memcpy(dst + done, src + done, bytes - done);
        return;
    }
#else
    (void)stream;
#endif
    std::memcpy(dst, src, bytes);
}

void StreamingDone() {
#if defined(REFHOST_STREAMING_STORES)
    _mm_sfence();
#endif
}

} // namespace refhost
