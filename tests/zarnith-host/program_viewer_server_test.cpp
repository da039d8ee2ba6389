// The viewer's server through its HTTP API: what it reads at a layer's edges, which frame's matte
// it serves, and that one client can take neither every connection nor the memory of replies from
// the others.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/program_support.h"
#include "support/program_viewer.h"

namespace program_test {
namespace {

constexpr int Width = 40;
constexpr int Height = 24;

// Frames 1 and 2 of the moving scene, 40x24, as in.%04d.exr in `dir`; its pattern.
std::string WriteTwoFrames(const TempDir& dir) {
    const RunResult r = RunHost({"sample", "-o", dir.path("in.%04d.exr"), "--frames", "1-2",
                                 "--size", std::to_string(Width) + "x" + std::to_string(Height)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir.path("in.%04d.exr");
}

// The JSON header of a binary reply (its length in 4 bytes, little-endian, then the header).
nlohmann::json BinaryHeader(const std::string& body) {
    if (body.size() < 4) {
        return nullptr;
    }
    const auto byte = [&body](size_t i) { return uint32_t(uint8_t(body[i])); };
    const size_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return nlohmann::json::parse(body.substr(4, length), nullptr, false);
}

// POST of `body` to a route that answers binary bytes: its header (null when refused).
nlohmann::json PostForHeader(int port, const std::string& path, const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Result r = client.Post(path, body.dump(), "application/json");
    if (!r || r->status != 200) {
        ADD_FAILURE() << "POST " << path << " failed" << (r ? ": " + r->body : std::string());
        return nullptr;
    }
    return BinaryHeader(r->body);
}

// Hovers on the layer's last row and column and just past them: only pixels within the layer are
// inside and read; one past an edge reads nothing.
TEST(ViewerServer, HoverIsInsideOnlyWithinTheLayer) {
    TempDir dir;
    RunningViewer viewer({WriteTwoFrames(dir), "--frames", "1-2"});
    ASSERT_NE(viewer.port(), 0);
    struct Case {
        int x, y;
        bool inside;
    };
    for (const Case c : {Case{0, 0, true}, Case{Width - 1, Height - 1, true}, Case{Width, 0, false},
                         Case{0, Height, false}, Case{Width, Height - 1, false}, Case{-1, 0, false},
                         Case{0, -1, false}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        int status = 0;
        const nlohmann::json out =
            viewer.post("/api/hover", {{"frame", 1}, {"x", c.x}, {"y", c.y}}, &status);
        ASSERT_EQ(status, 200) << out.dump();
        EXPECT_EQ(out.value("inside", !c.inside), c.inside) << out.dump();
        EXPECT_EQ(out.contains("colour"), c.inside) << out.dump();
        EXPECT_EQ(out.contains("object"), c.inside) << out.dump();
    }
}

// The matte a frame's planes carry is that frame's own last render: after a render of frame 1,
// frame 2's planes have no matte (the page then draws none), frame 1's have that render's.
TEST(ViewerServer, PlanesCarryOnlyTheirOwnFramesMatte) {
    TempDir dir;
    RunningViewer viewer({WriteTwoFrames(dir), "--frames", "1-2"});
    ASSERT_NE(viewer.port(), 0);
    const nlohmann::json grid = {
        {"x", 0}, {"y", 0}, {"step", 1}, {"width", Width}, {"height", Height}};
    const nlohmann::json rendered = PostForHeader(viewer.port(), "/api/render",
                                                  {{"frame", 1},
                                                   {"controls", nlohmann::json::object()},
                                                   {"preview", "full"},
                                                   {"grid", grid}});
    ASSERT_TRUE(rendered.is_object());
    ASSERT_EQ(rendered.value("error", "?"), "") << rendered.dump();
    const uint64_t generation = rendered.value("generation", uint64_t(0));
    ASSERT_NE(generation, 0u) << rendered.dump();

    for (const int frame : {2, 1}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const nlohmann::json planes =
            PostForHeader(viewer.port(), "/api/planes",
                          {{"frame", frame}, {"grid", grid}, {"matte", true}, {"image", true}});
        ASSERT_TRUE(planes.is_object());
        EXPECT_EQ(planes.value("error", "?"), "") << planes.dump();
        EXPECT_TRUE(planes.at("planes").contains("image")) << planes.dump();
        EXPECT_EQ(planes.at("planes").contains("matte"), frame == 1) << planes.dump();
        EXPECT_EQ(planes.value("matteGeneration", uint64_t(99)), frame == 1 ? generation : 0u)
            << planes.dump();
    }
}

// A request sent on a connection of its own that reads only the reply's head (status line and
// headers) and leaves the rest unread, as long as it is kept: the server holds the reply meanwhile.
class UnreadReply {
public:
    UnreadReply(int port, const std::string& path, const nlohmann::json& body) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        timeval wait{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string text = body.dump();
        const std::string request =
            "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
            "\r\n\r\n" + text;
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
            return;
        }
        char c = 0;
        while (head_.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) {
            head_ += c;
        }
    }
    ~UnreadReply() { close(fd_); }
    UnreadReply(const UnreadReply&) = delete;
    UnreadReply& operator=(const UnreadReply&) = delete;

    // The status line and headers.
    const std::string& head() const { return head_; }
    int status() const { return head_.size() > 12 ? std::atoi(head_.c_str() + 9) : 0; }

private:
    int fd_ = -1;
    std::string head_;
};

// Replies that their clients do not read are held by the server until sent: so the bytes of
// replies held at once are bounded server-wide. With one reply for the largest grid (colour, IDs
// and matte: 384 MB) unread, a second is refused with 503 and Retry-After (the page asks again),
// while small replies are still made; once the first client has gone, the large reply is made
// again.
TEST(ViewerServer, RepliesHeldUnreadAreBoundedServerWide) {
    TempDir dir;
    RunningViewer viewer({WriteTwoFrames(dir), "--frames", "1-2"});
    ASSERT_NE(viewer.port(), 0);
    const nlohmann::json render = {
        {"frame", 1}, {"controls", nlohmann::json::object()}, {"preview", "full"}};
    ASSERT_TRUE(PostForHeader(viewer.port(), "/api/render", render).is_object());
    const auto planes = [](int width, int height) {
        return nlohmann::json{
            {"frame", 1},
            {"grid", {{"x", 0}, {"y", 0}, {"step", 0.01}, {"width", width}, {"height", height}}},
            {"image", true},
            {"ids", "object"},
            {"matte", true}};
    };
    const nlohmann::json largest = planes(8192, 4096);
    {
        const UnreadReply first(viewer.port(), "/api/planes", largest);
        ASSERT_EQ(first.status(), 200) << first.head();
        const UnreadReply second(viewer.port(), "/api/planes", largest);
        EXPECT_EQ(second.status(), 503) << second.head();
        EXPECT_NE(second.head().find("\r\nRetry-After: 1\r\n"), std::string::npos) << second.head();
        const nlohmann::json small = PostForHeader(viewer.port(), "/api/planes", planes(64, 32));
        EXPECT_TRUE(small.is_object() && small.at("planes").contains("matte")) << small;
    }
    int status = 0;
    for (int tries = 0; tries < 50 && status != 200; ++tries) { // the first reply's end seen
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = UnreadReply(viewer.port(), "/api/planes", largest).status();
    }
    EXPECT_EQ(status, 200);
}

// A client that holds as many connections as it can: each of `threads` threads opens a connection
// to 127.0.0.1:`port`, sends part of a request, waits until the server closes it, and opens the
// next, until stopped.
class ConnectionHog {
public:
    ConnectionHog(int port, int threads) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this, port] { hog(port); });
        }
    }
    ~ConnectionHog() {
        stop_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    ConnectionHog(const ConnectionHog&) = delete;
    ConnectionHog& operator=(const ConnectionHog&) = delete;

    long opened() const { return opened_; }

private:
    void hog(int port) {
        const std::string part =
            "GET /api/session HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Wait: ";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{0, 200 * 1000}; // so that a thread sees the stop within 0.2 s
        while (!stop_) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                return;
            }
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                send(fd, part.data(), part.size(), MSG_NOSIGNAL) == ssize_t(part.size())) {
                ++opened_;
                char c = 0;
                while (!stop_ && recv(fd, &c, 1, 0) < 0 && (errno == EAGAIN || errno == EINTR)) {
                }
            }
            close(fd);
        }
    }

    std::atomic<bool> stop_ = false;
    std::atomic<long> opened_ = 0;
    std::vector<std::thread> threads_;
};

// While 300 threads of one client take connections as fast as the server frees them (more than it
// keeps open at once), a GET every 0.5 s for 20 s is still answered within 1 s nearly always: when
// its connections are full, the server closes the one that has been receiving its request the
// longest.
TEST(ViewerServer, AClientHoldingEveryConnectionStarvesNoOther) {
    TempDir dir;
    RunningViewer viewer({WriteTwoFrames(dir), "--frames", "1-2"});
    ASSERT_NE(viewer.port(), 0);
    int answered = 0;
    int asked = 0;
    long opened = 0;
    {
        ConnectionHog hog(viewer.port(), 300);
        std::this_thread::sleep_for(std::chrono::seconds(1)); // every connection taken
        const auto start = std::chrono::steady_clock::now();
        for (; asked < 40; ++asked) {
            std::this_thread::sleep_until(start + asked * std::chrono::milliseconds(500));
            httplib::Client client("127.0.0.1", viewer.port());
            client.set_connection_timeout(1, 0);
            client.set_read_timeout(1, 0);
            client.set_write_timeout(1, 0);
            const auto sent = std::chrono::steady_clock::now();
            const httplib::Result r = client.Get("/api/session");
            if (r && r->status == 200 &&
                std::chrono::steady_clock::now() - sent <= std::chrono::seconds(1)) {
                ++answered;
            }
        }
        opened = hog.opened();
    }
    RecordProperty("answered", answered);
    RecordProperty("opened", std::to_string(opened));
    EXPECT_GE(answered, 38) << "of " << asked << " GETs, while the client opened " << opened
                            << " connections";
    EXPECT_GT(opened, 300) << "the client never had a connection closed";
    // And the server serves as before once the client has gone.
    EXPECT_TRUE(viewer.get("/api/session").is_object());
}

} // namespace
} // namespace program_test
