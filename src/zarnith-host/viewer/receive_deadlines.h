// A bound on how long a client may take to send one request. The server's library closes a
// connection that stays silent for its idle timeout, but a client that sends one byte every few
// seconds is never silent: without a bound on the whole request it would hold its connection (and
// the thread serving it) for as long as it likes. Here every connection is tracked from the moment
// it opens, or its previous request was answered, until its request has arrived whole; a
// connection still sending when its time is up is shut down, which its serving thread sees as the
// client leaving.
//
// The same record keeps connections free for newcomers: a client that opens connections as fast as
// they are closed (each sending part of a request) would otherwise hold every one the server takes,
// and a newcomer would find none. So once `keep` connections are open, each one that opens closes
// the connection that has been receiving its request the longest (least progress: it has had the
// most time and still has not sent one request whole), of those whose thread has read every byte
// they sent (bytes still unread may be a whole request its thread has had no time to see, such as
// the newcomer's own). A connection whose request has arrived, and is being answered, is never
// closed for a newcomer.
//
// Thread-safe: the server's threads report, a watcher thread of its own closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace zarnith_host::viewer {

class ReceiveDeadlines {
public:
    using Clock = std::chrono::steady_clock;

    // `keep`: the connections that may be open before a newcomer closes the slowest (at least 1).
    ReceiveDeadlines(Clock::duration limit, size_t keep);
    ~ReceiveDeadlines(); // stops the watcher
    ReceiveDeadlines(const ReceiveDeadlines&) = delete;
    ReceiveDeadlines& operator=(const ReceiveDeadlines&) = delete;

    // A connection (named by any key unique while it is open) on socket `fd` has opened and begins
    // its first request; past `keep` open, the one receiving the longest is shut down.
    void opened(const void* connection, int fd);
    // It begins a request after its previous one was answered.
    void receiving(const void* connection, int fd);
    // Its request has arrived whole: the server's turn, no bound.
    void received(const void* connection);
    // It is closing (after `opened`): forgotten before its socket is closed, so that the watcher
    // never shuts down a socket number that has since been given to another connection.
    void closed(const void* connection);

private:
    void watch();

    struct Receiving {
        int fd = -1;
        Clock::time_point since;
    };

    const Clock::duration limit_;
    const size_t keep_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const void*, Receiving> receiving_;
    size_t open_ = 0;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace zarnith_host::viewer
