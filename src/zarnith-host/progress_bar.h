// Progress of the frames being rendered, fed by the host's progress callback and drawn as one bar
// on standard error when that is a terminal. The same callback carries the user's interrupt
// (Ctrl-C): once asked to stop, it answers every progress call with "cancel", and the effect ends
// its frame.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace refhost {
class Host;
}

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

// Installs the program's progress callback in `host`: it reports to the bar and slot that the
// calling thread has taken with ProgressScope, and answers "cancel" once a stop was requested.
void UseProgramProgress(refhost::Host& host);

// While it lives, frames rendered on this thread report to `bar` in `slot` (bar may be null).
class ProgressScope {
public:
    ProgressScope(ProgressBar* bar, int slot);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

// Ctrl-C (SIGINT) or SIGTERM (a scheduler cancelling the job, `timeout`) asks the frames to stop:
// the frame in flight ends and its temporary output is removed. A second one of the same signal
// ends the program at once.
void CatchInterrupt();
bool StopRequested();

} // namespace zarnith_host
