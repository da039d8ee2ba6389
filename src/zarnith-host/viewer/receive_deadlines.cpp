#include "zarnith-host/viewer/receive_deadlines.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace zarnith_host::viewer {
namespace {} // namespace

ReceiveDeadlines::ReceiveDeadlines(Clock::duration limit, size_t keep)
    : limit_(limit), keep_(std::max<size_t>(keep, 1)), watcher_([this] { watch(); }) {}

ReceiveDeadlines::~ReceiveDeadlines() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

void ReceiveDeadlines::opened(const void* connection, int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++open_;
    if (open_ > keep_) {
        // The one receiving the longest, of those whose thread has read all they sent: one not yet
        // read may hold a whole request that its thread has had no time to see.
        auto slowest = receiving_.end();
        for (auto it = receiving_.begin(); it != receiving_.end(); ++it) {
            int unread = 0;
            if ((slowest == receiving_.end() || it->second.since < slowest->second.since) &&
                ioctl(it->second.fd, FIONREAD, &unread) == 0 && unread == 0) {
                slowest = it;
            }
        }
        if (slowest != receiving_.end()) {
            // Under the lock, so the connection cannot close its socket meanwhile; it is still
            // open (and counted) until its thread sees the shutdown and closes it.
            shutdown(slowest->second.fd, SHUT_RDWR);
            receiving_.erase(slowest);
        }
    }
    receiving_[connection] = {fd, Clock::now()};
}

void ReceiveDeadlines::receiving(const void* connection, int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    receiving_[connection] = {fd, Clock::now()};
}

void ReceiveDeadlines::received(const void* connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    receiving_.erase(connection);
}

void ReceiveDeadlines::closed(const void* connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    receiving_.erase(connection);
    open_ -= open_ > 0 ? 1 : 0;
}

void ReceiveDeadlines::watch() {
    // Checked a few times per limit: a connection is closed at most a quarter of the limit late.
    const Clock::duration step =
        std::max<Clock::duration>(limit_ / 4, std::chrono::milliseconds(1));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, step);
        const Clock::time_point now = Clock::now();
        for (auto it = receiving_.begin(); it != receiving_.end();) {
            if (now - it->second.since >= limit_) {
                // Under the lock, so the connection cannot close its socket meanwhile.
                shutdown(it->second.fd, SHUT_RDWR);
                it = receiving_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace zarnith_host::viewer
