/*
 * Worker threads share one mutex, one condition variable and three places a frame can be: queued,
 * being read, or ready. `want` replaces the queue, and `run` moves a frame from queue to reading
 * to ready, dropping the lock for the read itself. `take` and `takeReady` move finished layers out
 * to the caller. Every change of state that someone waits for is followed by a notify on the same
 * condition variable, which serves both idle workers and callers blocked in `take`.
 */
#include "zarnith-host/viewer/frame_loader.h"

#include <algorithm>
#include <utility>

namespace zarnith_host::viewer {

FrameLoader::FrameLoader(Read read, Settle settle, unsigned threads)
    : read_(std::move(read)), settle_(std::move(settle)) {
    // A `threads` of 0 still starts one worker, since otherwise the queue would never be read.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

FrameLoader::~FrameLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void FrameLoader::want(const std::vector<int>& frames, const layerio::LayerRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        for (const int n : frames) {
            // Frames being read or already ready are skipped, so asking for the same frames again
            // does not read them twice.
            if (reading_.count(n) == 0 && ready_.count(n) == 0) {
                queue_.push_back(n);
            }
        }
        request_ = request;
    }
    changed_.notify_all();
}

std::optional<LoadedFrame> FrameLoader::take(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Taken off the queue first, so that no worker starts on `n` while this call waits or after it
    // has returned without it.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), n), queue_.end());
    changed_.wait(lock, [&] { return reading_.count(n) == 0; });
    const auto found = ready_.find(n);
    if (found == ready_.end()) {
        return std::nullopt;
    }
    LoadedFrame out = std::move(found->second);
    ready_.erase(found);
    return out;
}

std::map<int, LoadedFrame> FrameLoader::takeReady() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(ready_, {});
}

size_t FrameLoader::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_.size();
}

size_t FrameLoader::readCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readCount_;
}

void FrameLoader::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        const int n = queue_.front();
        queue_.pop_front();
        // Copied under the lock, because `want` may replace `request_` while the read runs
        // unlocked.
        const layerio::LayerRequest request = request_;
        reading_.insert(n);
        lock.unlock();
        std::shared_ptr<layerio::Layer> layer;
        try {
            layer = std::make_shared<layerio::Layer>(read_(n, request));
        } catch (const std::exception&) {
            // Left to the host: it reads the frame again when it is shown, and says why it fails.
        }
        lock.lock();
        reading_.erase(n);
        if (layer) {
            ready_[n] = {std::move(layer), request};
            ++readCount_;
        }
        changed_.notify_all();
        // After a failed read nothing is ready and `settle_` is not called. It is called unlocked
        // because it may call `take`, which locks the same mutex; `n` has already left `reading_`,
        // so that `take` does not wait on this very thread.
        if (ready_.count(n) != 0) {
            lock.unlock();
            settle_(n);
            lock.lock();
        }
    }
}

} // namespace zarnith_host::viewer
