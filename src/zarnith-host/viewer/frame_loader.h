// Frames of a sequence read ahead of the page on threads of their own, in the direction the page
// plays, while the host renders the frame shown: a frame takes longer to read than a step of
// 1/24 s, so several are read at once. Only the frames asked for last are read: a frame queued
// and no longer wanted is dropped before its file is opened.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "layerio/layer.h"
#include "layerio/layer_request.h"

namespace zarnith_host::viewer {

// A frame read here, and the request it was read with.
struct LoadedFrame {
    std::shared_ptr<layerio::Layer> layer;
    layerio::LayerRequest request;
};

class FrameLoader {
public:
    // `read` reads a frame's file (it may throw; the frame is then left to the host, which
    // reports the failure when the frame is shown). `settle(n)` is called after frame n was read,
    // from the loader's thread: it takes the frame (take) where its owner is free to hold it now,
    // and else leaves it for take or takeReady.
    // `threads` read side by side.
    using Read = std::function<layerio::Layer(int frame, const layerio::LayerRequest&)>;
    using Settle = std::function<void(int frame)>;
    FrameLoader(Read read, Settle settle, unsigned threads = 1);
    ~FrameLoader();
    FrameLoader(const FrameLoader&) = delete;
    FrameLoader& operator=(const FrameLoader&) = delete;

    // From now on reads `frames`, in this order, with `request`; queued frames not among them are
    // dropped. A frame being read is read to its end (the library reads a file whole).
    void want(const std::vector<int>& frames, const layerio::LayerRequest& request);
    // Frame `n` as read here, waiting while it is being read; none when it is neither read nor
    // being read, or its read failed. The loader lets go of it.
    std::optional<LoadedFrame> take(int n);
    // Every frame read and not yet taken, by frame; the loader lets go of them.
    std::map<int, LoadedFrame> takeReady();
    // Frames read and waiting to be taken, and frames read since the start.
    size_t waiting() const;
    size_t readCount() const;

private:
    void run();

    Read read_;
    Settle settle_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> queue_;
    layerio::LayerRequest request_;
    std::set<int> reading_;
    std::map<int, LoadedFrame> ready_;
    size_t readCount_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_; // last: they start once the members above exist
};

} // namespace zarnith_host::viewer
