#include "zarnith-host/progress_bar.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace zarnith_host {
namespace {

// Set by the signal handler, read by every rendering thread: a lock-free atomic is safe in a
// handler and orders the threads' reads (a volatile sig_atomic_t orders nothing between threads).
std::atomic<int> gStop{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int signal) {
    gStop = 1;
    std::signal(signal, SIG_DFL);
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ProgressBar::ProgressBar(int frames, int slots, bool visible)
    : frames_(std::max(frames, 1)), slots_(std::max(slots, 1)), visible_(visible),
      permille_(new std::atomic<int>[size_t(slots_)]) {
    for (int i = 0; i < slots_; ++i) {
        permille_[size_t(i)] = 0;
    }
}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(int slot, double fraction) {
    if (!visible_ || slot < 0 || slot >= slots_) {
        return;
    }
    permille_[size_t(slot)] = int(fraction * 1000.0);
    draw(false);
}

void ProgressBar::frameDone(int slot) {
    if (slot >= 0 && slot < slots_) {
        permille_[size_t(slot)] = 0;
    }
    ++done_;
    if (visible_) {
        draw(true);
    }
}

void ProgressBar::draw(bool force) {
    const int64_t now = NowMs();
    int64_t last = lastDraw_;
    if (!force && (now - last < 100 || !lastDraw_.compare_exchange_strong(last, now))) {
        return;
    }
    // A forced draw (a frame done) waits for one in progress, so that the last frame's is always
    // shown; an update skips a draw that another thread is making.
    std::unique_lock<std::mutex> lock(drawing_, std::defer_lock);
    if (force) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return;
    }
    double parts = done_;
    for (int i = 0; i < slots_; ++i) {
        parts += permille_[size_t(i)] / 1000.0;
    }
    const double fraction = std::min(parts / frames_, 1.0);
    constexpr int Width = 32;
    char bar[Width + 1];
    const int filled = int(fraction * Width);
    for (int i = 0; i < Width; ++i) {
        bar[i] = i < filled ? '#' : '-';
    }
    bar[Width] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, int(fraction * 100.0));
    if (frames_ > 1) {
        std::fprintf(stderr, "  %d/%d frames", done_.load(), frames_);
    }
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    std::lock_guard<std::mutex> lock(drawing_);
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

void CatchInterrupt() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool StopRequested() {
    return gStop != 0;
}

} // namespace zarnith_host
