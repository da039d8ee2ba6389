// Values of the program's flags that CLI11 does not parse by itself: downsampling factors,
// points and sizes. Each parser throws ProgramError naming the flag and the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_types.h"

namespace zarnith_host {

struct DownsampleFactors {
    HostRational x{1, 1};
    HostRational y{1, 1};
};

// "N/D" for both directions or "NX/DX,NY/DY"; each factor above 0 and at most 1.
DownsampleFactors ParseDownsample(const std::string& text, const std::string& flag);

struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
};
// "X,Y", whole numbers (negative allowed).
IntPoint ParsePoint(const std::string& text, const std::string& flag);

// "2,5,9": whole numbers (negative ones too, for the range check to name) separated by commas.
std::vector<int64_t> ParseIdList(const std::string& text, const std::string& flag);

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};
// "WxH", each from 1 to `max`.
Size ParseSize(const std::string& text, const std::string& flag, int32_t max);

// --fail-callback NAME[@N]: the N-th call (from 1; the first by default) of the host callback
// NAME fails, in every host that renders or clicks. A NAME the host does not count is refused,
// with the names it does.
struct CallbackFault {
    std::string name;
    int nth = 1;
};
CallbackFault ParseCallbackFault(const std::string& text, const std::string& flag);

} // namespace zarnith_host
