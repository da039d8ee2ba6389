#include "layerio/parallel_rows.h"

#include <IlmThreadPool.h>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "refhost/usable_cpus.h"

namespace layerio {
namespace {

// Set while the thread runs a block, so that a pass called from a block does not wait on tasks
// queued behind it.
thread_local bool tInsideBlock = false;

class InsideBlock {
public:
    InsideBlock() { tInsideBlock = true; }
    ~InsideBlock() { tInsideBlock = false; }
    InsideBlock(const InsideBlock&) = delete;
    InsideBlock& operator=(const InsideBlock&) = delete;
};

// What the blocks of one call share: the blocks not yet ended and the first exception any of them
// threw. The caller waits on it for the blocks' ends (beside the pool's own wait for its tasks),
// so that every write of a block comes before the caller's reads by this program's own lock.
class Blocks {
public:
    explicit Blocks(int64_t count) : left_(count) {}

    void run(const std::function<void(int32_t, int32_t)>& fn, int32_t begin, int32_t end) {
        std::exception_ptr error;
        try {
            fn(begin, end);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (error && !first_) {
            first_ = error;
        }
        if (--left_ == 0) {
            ended_.notify_all();
        }
    }

    // Waits for every block; throws the first exception again.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return left_ == 0; });
        if (first_) {
            std::rethrow_exception(first_);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int64_t left_;
    std::exception_ptr first_;
};

class RowBlockTask : public IlmThread::Task {
public:
    RowBlockTask(IlmThread::TaskGroup* group, const std::function<void(int32_t, int32_t)>& fn,
                 Blocks& blocks, int32_t begin, int32_t end)
        : Task(group), fn_(fn), blocks_(blocks), begin_(begin), end_(end) {}

    void execute() override {
        InsideBlock inside;
        blocks_.run(fn_, begin_, end_);
    }

private:
    const std::function<void(int32_t, int32_t)>& fn_;
    Blocks& blocks_;
    int32_t begin_;
    int32_t end_;
};

} // namespace

int WorkerThreads() {
    return int(refhost::UsableCpus());
}

void StartWorkerThreads() {
    static std::once_flag once;
    std::call_once(
        once, [] { IlmThread::ThreadPool::globalThreadPool().setNumThreads(WorkerThreads()); });
}

void ForEachRowBlock(int32_t rows, int32_t pixelsPerRow,
                     const std::function<void(int32_t, int32_t)>& fn) {
    constexpr int64_t PixelsPerBlock = 1 << 18;
    rows = std::max(rows, 0);
    const int64_t pixels = int64_t(rows) * std::max(pixelsPerRow, 1);
    const int64_t count = std::clamp<int64_t>(
        pixels / PixelsPerBlock, 1, std::min<int64_t>(WorkerThreads(), std::max(rows, 1)));
    if (count <= 1 || tInsideBlock) {
        fn(0, rows);
        return;
    }
    StartWorkerThreads();
    const auto begin = [&](int64_t b) { return int32_t(b * rows / count); };
    Blocks blocks(count);
    IlmThread::TaskGroup group; // waits for the pool to be done with its tasks when it goes
    for (int64_t b = 1; b < count; ++b) {
        IlmThread::ThreadPool::addGlobalTask(
            new RowBlockTask(&group, fn, blocks, begin(b), begin(b + 1)));
    }
    {
        InsideBlock inside;
        blocks.run(fn, 0, begin(1));
    }
    blocks.wait();
}

} // namespace layerio
