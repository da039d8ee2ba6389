// Which of the viewer's requests is newest, and whether a render goes on. Every render or click
// has a generation: the server's count in arrival order, not a page's number. A render whose
// generation is no longer the newest is stopped through the host's progress callback (it answers
// "cancel", as a host does when the user changes something mid-frame), unless the newer request
// lets it finish (a render of another frame while the page scrubs); a render that waited behind a
// newer request does not start at all. Counted for /api/progress: renders stopped or skipped,
// of those stopped in flight, and finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace zarnith_host::viewer {

class RenderGenerations {
public:
    // Makes the next number the newest generation; returns it. `stopsRunning`: a render in
    // flight older than it stops.
    uint64_t enter(bool stopsRunning = true);
    uint64_t newest() const { return latest_; }
    // The viewer is closing: every render stops, and none starts.
    void close() { closing_ = true; }
    bool closing() const { return closing_; }
    // Whether a render of `generation` is not worth doing or showing any more.
    bool overtaken(uint64_t generation) const { return closing_ || generation < latest_; }
    // A render of `generation` heard at `current` of `total`: whether it goes on (a `stoppable`
    // one ends once a request that stops it came).
    bool goOn(uint64_t generation, bool stoppable, int32_t current, int32_t total);

    // The render in flight, from its start to its end.
    void started(uint64_t generation);
    void ended() { running_ = 0; }
    void skipped() { ++stopped_; }
    void stoppedInFlight();
    void finished() { ++finished_; }

    // running, latest, fraction, stopped, stoppedInFlight, finished.
    nlohmann::json progress() const;

private:
    std::atomic<uint64_t> latest_{0};
    std::atomic<uint64_t> stopsBefore_{0}; // a render in flight older than this stops
    std::atomic<bool> closing_{false};
    std::atomic<uint64_t> running_{0}; // generation of the render in flight; 0 for none
    std::atomic<int> permille_{0};
    std::atomic<int> stopped_{0};  // stopped or skipped
    std::atomic<int> inFlight_{0}; // of those, stopped through the progress callback
    std::atomic<int> finished_{0};
};

} // namespace zarnith_host::viewer
