/*
 * Runs the host program's view mode as a child process and talks to it over HTTP on the loopback
 * address. The constructor has to find the port in the child's standard output before a request
 * can be made; each request then opens a client of its own on that port. A failed request is
 * recorded as a non-fatal test failure and answered with null JSON or an empty string, so the
 * calling test goes on with that value. The destructor ends the child and checks its exit code.
 */
#include "support/program_viewer.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>
#include <sys/wait.h>
#include <thread>

namespace program_test {

RunningViewer::RunningViewer(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"view"};
    all.insert(all.end(), args.begin(), args.end());
    // Port 0 lets the system pick a free port, which is why the real one must be read from the
    // output below.
    all.insert(all.end(), {"--port", "0"});
    pid_ = StartHost(all, io_.path("stdout"), io_.path("stderr"));
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::smatch m;
    std::string out;
    while (pid_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        out = ReadWhole(io_.path("stdout"));
        if (std::regex_search(out, m, address)) {
            port_ = std::stoi(m[1].str());
            return;
        }
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs and its pid once it has ended. The
        // child is then reaped, so pid_ is reset to keep the destructor from signalling a number
        // that may belong to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1; // it ended without serving
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the viewer named no address; it wrote: " << out
                  << ReadWhole(io_.path("stderr"));
}

RunningViewer::~RunningViewer() {
    if (pid_ >= 0) {
        kill(pid_, SIGTERM);
        // The child must answer SIGTERM with an orderly exit: death by the signal itself would not
        // count as exit code 0.
        EXPECT_EQ(WaitHost(pid_), 0) << ReadWhole(io_.path("stderr"));
    }
}

nlohmann::json RunningViewer::get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    const httplib::Result r = client.Get(path);
    if (!r || r->status != 200) {
        ADD_FAILURE() << "GET " << path << " failed" << (r ? ": " + r->body : std::string());
        return nullptr;
    }
    // With exceptions switched off, a body that is not JSON gives a discarded value instead of
    // throwing.
    return nlohmann::json::parse(r->body, nullptr, false);
}

nlohmann::json RunningViewer::post(const std::string& path, const nlohmann::json& body,
                                   int* status) {
    httplib::Client client("127.0.0.1", port_);
    const httplib::Result r = client.Post(path, body.dump(), "application/json");
    if (!r) {
        ADD_FAILURE() << "POST " << path << ": no answer";
        return nullptr;
    }
    // A status other than 200 is no failure here, unlike in get, so a test can post something that
    // is refused and check the answer.
    if (status != nullptr) {
        *status = r->status;
    }
    return nlohmann::json::parse(r->body, nullptr, false);
}

nlohmann::json RunningViewer::clickAt(int x, int y, const nlohmann::json& controls) {
    return post("/api/click", {{"frame", 0},
                               {"controls", controls},
                               {"window", "layer"},
                               {"x", x},
                               {"y", y},
                               {"view", {{"zoom", 1.0}, {"scrollX", 0.0}, {"scrollY", 0.0}}}});
}

nlohmann::json RunningViewer::renderHeader(const nlohmann::json& controls) {
    httplib::Client client("127.0.0.1", port_);
    const nlohmann::json body = {{"frame", 0}, {"controls", controls}, {"preview", "full"}};
    const httplib::Result r = client.Post("/api/render", body.dump(), "application/json");
    if (!r || r->status != 200 || r->body.size() < 4) {
        ADD_FAILURE() << "POST /api/render failed" << (r ? ": " + r->body : std::string());
        return nullptr;
    }
    // The cast to uint8_t comes first because char may be signed: 0xF0 would otherwise widen to
    // 0xFFFFFFF0 and fill the higher bytes of the length.
    const auto byte = [&r](size_t i) { return uint32_t(uint8_t(r->body[i])); };
    // The length is little-endian: bytes 2C 01 00 00 give 0x2C + 0x100 = 300, so the JSON is the
    // 300 bytes after these four and the pixels follow it.
    const size_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return nlohmann::json::parse(r->body.substr(4, length), nullptr, false);
}

std::string RunningViewer::downloadExr(const nlohmann::json& controls) {
    httplib::Client client("127.0.0.1", port_);
    const nlohmann::json body = {{"frame", 0}, {"controls", controls}, {"format", "exr"}};
    const httplib::Result r = client.Post("/api/download", body.dump(), "application/json");
    if (!r || r->status != 200) {
        ADD_FAILURE() << "POST /api/download failed" << (r ? ": " + r->body : std::string());
        return "";
    }
    return r->body;
}

} // namespace program_test
