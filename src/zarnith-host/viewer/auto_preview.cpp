#include "zarnith-host/viewer/auto_preview.h"

#include <algorithm>

namespace zarnith_host::viewer {
namespace {

// Auto keeps a preview render under about this long.
constexpr double AutoBudgetMs = 50.0;
// Auto judges a factor by the median of its last renders, this many.
constexpr size_t AutoTimesKept = 3;

} // namespace

HostRational AutoPreview::choose(Preview preview) const {
    switch (preview) {
    case Preview::Full:
        return {1, 1};
    case Preview::Half:
        return {1, 2};
    case Preview::Quarter:
        return {1, 4};
    case Preview::Auto:
        break;
    }
    // The median of the last renders at each factor (one slow render on a busy machine does not
    // change the factor), or a time predicted by pixel count from a factor that was timed (the
    // prediction is replaced once that factor runs).
    const auto medianAt = [this](uint32_t den) {
        std::vector<double> t = recentMsAt_.at(den);
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    const auto expectedMs = [&](uint32_t den) {
        if (recentMsAt_.count(den) != 0) {
            return medianAt(den);
        }
        if (recentMsAt_.empty()) {
            return -1.0;
        }
        const uint32_t other = recentMsAt_.begin()->first;
        return medianAt(other) * double(other * other) / double(den * den);
    };
    for (uint32_t den : {1u, 2u, 4u}) {
        const double ms = expectedMs(den);
        if (ms < 0.0) {
            return {1, 4}; // nothing timed yet: start small
        }
        if (ms <= AutoBudgetMs) {
            return {1, den};
        }
    }
    return {1, 8};
}

void AutoPreview::rendered(uint32_t den, double ms) {
    std::vector<double>& recent = recentMsAt_[den];
    recent.push_back(ms);
    if (recent.size() > AutoTimesKept) {
        recent.erase(recent.begin());
    }
    if (ms * 4.0 <= AutoBudgetMs) {
        recentMsAt_.erase(recentMsAt_.begin(), recentMsAt_.find(den));
    }
}

} // namespace zarnith_host::viewer
