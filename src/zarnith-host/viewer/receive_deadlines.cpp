#include "zarnith-host/viewer/receive_deadlines.h"

#include <algorithm>
#include <sys/socket.h>

namespace zarnith_host::viewer {

ReceiveDeadlines::ReceiveDeadlines(Clock::duration limit)
    : limit_(limit), watcher_([this] { watch(); }) {}

ReceiveDeadlines::~ReceiveDeadlines() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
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
    received(connection);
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
