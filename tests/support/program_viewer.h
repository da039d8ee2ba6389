// A `zarnith-host view` running for a test: started with the test's flags on any free port,
// asked through its HTTP API as the page asks it, and stopped by its process id (SIGTERM, as
// Ctrl-C) at the end.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/program_support.h"

namespace program_test {

class RunningViewer {
public:
    // `args` follow "view" (INPUT and flags). Fails the test when the viewer does not name its
    // address within a few seconds.
    explicit RunningViewer(const std::vector<std::string>& args);
    ~RunningViewer();
    RunningViewer(const RunningViewer&) = delete;
    RunningViewer& operator=(const RunningViewer&) = delete;

    int port() const { return port_; }
    // GET of a JSON route ("/api/session").
    nlohmann::json get(const std::string& path);
    // POST of a JSON body to a route that answers JSON ("/api/click"); the HTTP status in
    // `status`.
    nlohmann::json post(const std::string& path, const nlohmann::json& body, int* status = nullptr);
    // A click at layer pixel (x, y) in the layer window at 100 %, with `controls` (the page's
    // names and values), as the page sends it.
    nlohmann::json clickAt(int x, int y, const nlohmann::json& controls);
    // A full-resolution render of frame 0 with `controls`: the header that comes before its pixels
    // (error, note, size).
    nlohmann::json renderHeader(const nlohmann::json& controls);
    // The matte of frame 0 with `controls` as the page downloads it, as an EXR file's bytes
    // (empty when refused).
    std::string downloadExr(const nlohmann::json& controls);

private:
    TempDir io_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace program_test
