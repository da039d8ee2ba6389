// Progress of the frames being rendered, fed by each layer session's progress hook and drawn as
// one bar on standard error when that is a terminal. The same hook carries the user's interrupt
// (Ctrl-C): once a stop was requested, it stops every frame, and the effect ends it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace zarnith_host {

class ProgressBar {
public:
    // `slots`: frames rendered at once. Draws only when `visible`.
    ProgressBar(int frames, int slots, bool visible);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The frame in `slot` is `fraction` done.
    void update(int slot, double fraction);
    // The frame in `slot` is finished (written or failed).
    void frameDone(int slot);
    // Clears the bar's line, so that messages after it start on a clean line.
    void finish();

private:
    void draw(bool force);

    int frames_;
    int slots_;
    bool visible_;
    std::unique_ptr<std::atomic<int>[]> permille_;
    std::atomic<int> done_{0};
    std::atomic<int64_t> lastDraw_{0};
    std::mutex drawing_;
    bool drawn_ = false;
};

// Ctrl-C (SIGINT) or SIGTERM (a scheduler cancelling the job, `timeout`) asks the frames to stop:
// the frame in flight ends and its temporary output is removed. A second one of the same signal
// ends the program at once.
void CatchInterrupt();
bool StopRequested();

} // namespace zarnith_host
