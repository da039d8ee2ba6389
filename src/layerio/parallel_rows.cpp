#include "layerio/parallel_rows.h"

#include <IlmThreadPool.h>
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace layerio {
namespace {

int64_t Cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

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

// What the blocks of one call share: the first exception any of them threw.
struct BlockErrors {
    std::mutex mutex;
    std::exception_ptr first;

    void run(const std::function<void(int32_t, int32_t)>& fn, int32_t begin, int32_t end) {
        try {
            fn(begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!first) {
                first = std::current_exception();
            }
        }
    }
};

class RowBlockTask : public IlmThread::Task {
public:
    RowBlockTask(IlmThread::TaskGroup* group, const std::function<void(int32_t, int32_t)>& fn,
                 BlockErrors& errors, int32_t begin, int32_t end)
        : Task(group), fn_(fn), errors_(errors), begin_(begin), end_(end) {}

    void execute() override {
        InsideBlock inside;
        errors_.run(fn_, begin_, end_);
    }

private:
    const std::function<void(int32_t, int32_t)>& fn_;
    BlockErrors& errors_;
    int32_t begin_;
    int32_t end_;
};

} // namespace

void StartWorkerThreads() {
    static std::once_flag once;
    std::call_once(once,
                   [] { IlmThread::ThreadPool::globalThreadPool().setNumThreads(int(Cores())); });
}

void ForEachRowBlock(int32_t rows, int32_t pixelsPerRow,
                     const std::function<void(int32_t, int32_t)>& fn) {
    constexpr int64_t PixelsPerBlock = 1 << 18;
    rows = std::max(rows, 0);
    const int64_t pixels = int64_t(rows) * std::max(pixelsPerRow, 1);
    const int64_t blocks =
        std::clamp<int64_t>(pixels / PixelsPerBlock, 1, std::min<int64_t>(Cores(), rows));
    if (blocks <= 1 || tInsideBlock) {
        fn(0, rows);
        return;
    }
    StartWorkerThreads();
    const auto begin = [&](int64_t b) { return int32_t(b * rows / blocks); };
    BlockErrors errors;
    {
        IlmThread::TaskGroup group; // waits for its tasks when it goes
        for (int64_t b = 1; b < blocks; ++b) {
            IlmThread::ThreadPool::addGlobalTask(
                new RowBlockTask(&group, fn, errors, begin(b), begin(b + 1)));
        }
        InsideBlock inside;
        errors.run(fn, 0, begin(1));
    }
    if (errors.first) {
        std::rethrow_exception(errors.first);
    }
}

} // namespace layerio
