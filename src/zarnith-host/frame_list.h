// A set of frames as one line: ascending, runs of consecutive frames as ranges ("1003,1010-1012").
#pragma once

#include <string>
#include <vector>

namespace zarnith_host {

// The frames (in any order, repeats allowed) as a frame list; "" for none.
std::string FrameListText(std::vector<int> frames);

// A frame list ("1-3,7,9-12": ranges as ParseFrameRange reads them, joined by commas) as its
// frames, ascending, each once; throws ProgramError naming --frames for any other text.
std::vector<int> ParseFrameList(const std::string& text);

} // namespace zarnith_host
