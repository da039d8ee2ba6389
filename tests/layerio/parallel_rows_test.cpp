// Row blocks on the worker threads: every row exactly once, whatever the split; a block's
// exception reaches the caller after every block has ended; a pass called from inside a block
// (which would otherwise wait on tasks queued behind its own) finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "layerio/parallel_rows.h"

namespace {

TEST(ForEachRowBlock, CoversEveryRowOnceForAnySplit) {
    struct Case {
        int32_t rows;
        int32_t pixelsPerRow;
    } const cases[] = {{0, 1000}, {1, 1 << 20}, {7, 1 << 20}, {1080, 1920}, {4321, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        std::vector<std::atomic<int>> seen(size_t(c.rows));
        layerio::ForEachRowBlock(c.rows, c.pixelsPerRow, [&](int32_t begin, int32_t end) {
            for (int32_t y = begin; y < end; ++y) {
                ++seen[size_t(y)];
            }
        });
        for (int32_t y = 0; y < c.rows; ++y) {
            ASSERT_EQ(seen[size_t(y)], 1) << "row " << y;
        }
    }
}

TEST(ForEachRowBlock, ABlocksExceptionReachesTheCallerAfterEveryBlockEnded) {
    constexpr int32_t Rows = 1080;
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> thrown{0};
    EXPECT_THROW(layerio::ForEachRowBlock(Rows, 1920,
                                          [&](int32_t begin, int32_t end) {
                                              if (begin <= Rows / 2 && Rows / 2 < end) {
                                                  thrown = end - begin;
                                                  throw std::runtime_error("damaged");
                                              }
                                              done += end - begin;
                                          }),
                 std::runtime_error);
    EXPECT_GT(thrown, 0);
    EXPECT_LT(thrown, Rows) << "split into blocks";
    EXPECT_EQ(done + thrown, Rows);
}

TEST(ForEachRowBlock, APassInsideABlockFinishes) {
    std::atomic<int64_t> rows{0};
    layerio::ForEachRowBlock(64, 1 << 20, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            layerio::ForEachRowBlock(32, 1 << 20, [&](int32_t b, int32_t e) { rows += e - b; });
        }
    });
    EXPECT_EQ(rows, 64 * 32);
}

} // namespace
