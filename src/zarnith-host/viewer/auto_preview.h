// The viewer's Auto preview: the downsampling factor that keeps a render under about 50 ms, from
// how long the last renders at each factor took.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/host_types.h"
#include "zarnith-host/viewer/viewer_requests.h"

namespace zarnith_host::viewer {

class AutoPreview {
public:
    // The factor for `preview`: Full, Half and Quarter as they say; Auto the largest factor of
    // 1/1, 1/2, 1/4 whose renders (the median of the last few, or a time predicted by pixel count
    // from a factor that was timed) fit the budget, 1/8 when none does, 1/4 before any was timed.
    HostRational choose(Preview preview) const;
    // A render at 1/`den` took `ms`. One fast enough that the next larger factor may fit again
    // forgets the larger factors' older times, so that they are predicted afresh from it.
    void rendered(uint32_t den, double ms);

private:
    std::map<uint32_t, std::vector<double>> recentMsAt_; // by factor 1/1, 1/2, 1/4, 1/8
};

} // namespace zarnith_host::viewer
