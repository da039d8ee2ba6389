/*
 * Numbers requests and answers from those numbers whether a running render continues, using
 * separate atomics and no lock. enter raises the threshold that goOn compares with, and progress
 * loads its counters one by one, so they need not show one instant.
 */
#include "zarnith-host/viewer/render_generations.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zarnith_host::viewer {

uint64_t RenderGenerations::enter(bool stopsRunning) {
    const uint64_t generation = ++latest_;
    if (stopsRunning) {
        // Only raises the threshold: a call holding 5 leaves a stored 6 alone. A failed exchange
        // reloads before, and the loop tests again.
        uint64_t before = stopsBefore_.load();
        while (before < generation && !stopsBefore_.compare_exchange_weak(before, generation)) {
        }
    }
    return generation;
}

bool RenderGenerations::goOn(uint64_t generation, bool stoppable, int32_t current, int32_t total) {
    if (total > 0) {
        permille_ = int(std::clamp(double(current) / double(total), 0.0, 1.0) * 1000.0);
    }
    return !(closing_ || (stoppable && generation < stopsBefore_));
}

void RenderGenerations::started(uint64_t generation) {
    running_ = generation;
    permille_ = 0;
}

void RenderGenerations::stoppedInFlight() {
    ++stopped_;
    ++inFlight_;
}

nlohmann::json RenderGenerations::progress() const {
    return {{"running", running_.load()},
            {"latest", latest_.load()},
            {"fraction", permille_.load() / 1000.0},
            {"stopped", stopped_.load()},
            {"stoppedInFlight", inFlight_.load()},
            {"finished", finished_.load()}};
}

} // namespace zarnith_host::viewer
