#include "layerio/parallel_rows.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace layerio {

void ForEachRowBlock(int32_t rows, int32_t pixelsPerRow,
                     const std::function<void(int32_t, int32_t)>& fn) {
    constexpr int64_t PixelsPerThread = 1 << 18;
    const int64_t pixels = int64_t(std::max(rows, 0)) * std::max(pixelsPerRow, 1);
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const int64_t blocks = std::clamp<int64_t>(pixels / PixelsPerThread, 1,
                                               std::min<int64_t>(cores, std::max(rows, 1)));
    if (blocks <= 1) {
        fn(0, std::max(rows, 0));
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(size_t(blocks - 1));
    const auto begin = [&](int64_t b) { return int32_t(b * rows / blocks); };
    for (int64_t b = 1; b < blocks; ++b) {
        threads.emplace_back(fn, begin(b), begin(b + 1));
    }
    fn(0, begin(1));
    for (std::thread& t : threads) {
        t.join();
    }
}

} // namespace layerio
