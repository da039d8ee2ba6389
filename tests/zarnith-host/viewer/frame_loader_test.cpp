// The loader reads only the frames asked for last, hands a frame being read to whoever waits for
// it, and leaves a frame it cannot read to the host.
#include "zarnith-host/viewer/frame_loader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace zarnith_host::viewer {
namespace {

// A reader that holds each read until let go, and notes the frames it read.
struct GatedReader {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> started;
    std::set<int> released;
    std::set<int> failing;

    layerio::Layer read(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        started.push_back(n);
        changed.notify_all();
        changed.wait(lock, [&] { return released.count(n) != 0; });
        if (failing.count(n) != 0) {
            throw std::runtime_error("unreadable");
        }
        layerio::Layer layer;
        layer.source = "frame " + std::to_string(n);
        return layer;
    }
    void waitStarted(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started.size() >= count; });
    }
    void release(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        released.insert(n);
        changed.notify_all();
    }
};

TEST(FrameLoader, ReadsOnlyTheFramesAskedForLastAndHandsOverAFrameBeingRead) {
    GatedReader reader;
    FrameLoader loader([&](int n, const layerio::LayerRequest&) { return reader.read(n); },
                       [](int) {});
    layerio::LayerRequest request;
    request.kinds = {layerio::AuxKind::Object};
    loader.want({1, 2}, request);
    reader.waitStarted(1);
    // The page moved on twice while frame 1 was read: 2, then 5 and 6, are no longer wanted.
    loader.want({5, 6}, request);
    loader.want({9}, request);
    reader.release(1);
    const std::optional<LoadedFrame> one = loader.take(1); // read to its end, kept for a taker
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->layer->source, "frame 1");
    EXPECT_EQ(one->request.kinds, request.kinds);
    reader.waitStarted(2);
    reader.release(9);
    const std::optional<LoadedFrame> nine = loader.take(9); // waits while it is read
    ASSERT_TRUE(nine.has_value());
    EXPECT_EQ(nine->layer->source, "frame 9");
    EXPECT_EQ(reader.started, (std::vector<int>{1, 9}));
    EXPECT_FALSE(loader.take(9).has_value()) << "taken once";
    EXPECT_FALSE(loader.take(4).has_value()) << "never asked for: no wait";
}

TEST(FrameLoader, ATakerFirstDropsTheQueuedFrameAndAFailedReadIsLeftToTheHost) {
    GatedReader reader;
    std::vector<int> settled;
    std::mutex settledMutex;
    FrameLoader loader([&](int n, const layerio::LayerRequest&) { return reader.read(n); },
                       [&](int n) {
                           std::lock_guard<std::mutex> lock(settledMutex);
                           settled.push_back(n);
                       });
    reader.failing = {3};
    loader.want({3, 4}, {});
    reader.waitStarted(1);
    // The host reads 4 itself: the loader no longer does.
    EXPECT_FALSE(loader.take(4).has_value());
    reader.release(3);
    EXPECT_FALSE(loader.take(3).has_value()) << "its read failed";
    loader.want({7}, {});
    reader.waitStarted(2);
    reader.release(7);
    ASSERT_TRUE(loader.take(7).has_value());
    EXPECT_EQ(reader.started, (std::vector<int>{3, 7}));
    EXPECT_EQ(loader.readCount(), 1u);
    std::lock_guard<std::mutex> lock(settledMutex);
    EXPECT_TRUE(settled.empty() || settled == std::vector<int>{7});
}

} // namespace
} // namespace zarnith_host::viewer
