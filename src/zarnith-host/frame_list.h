// A set of frames as one line: ascending, runs of consecutive frames as ranges ("1003,1010-1012").
#pragma once

#include <string>
#include <vector>

namespace zarnith_host {

// The frames (in any order, repeats allowed) as a frame list; "" for none.
std::string FrameListText(std::vector<int> frames);

} // namespace zarnith_host
