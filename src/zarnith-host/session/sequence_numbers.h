// Cryptomatte numbers over a sequence. Where IDs come from Cryptomatte, a frame's numbers are made
// from its own names (their order in its manifest), so the same number can stand for another
// object in another frame. A number given for a sequence therefore stands for the name it has in
// the first frame of the range (the first that can be read): the selection is said by those
// names before any frame renders or any farm task is submitted, and every frame (every task)
// chooses by name. Pass indices (an ID pass) are the same in every frame and stay numbers.
#pragma once

#include <string>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_request.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/session/control_values.h"

namespace zarnith_host {

// A selection given by numbers, said by names.
struct NamedNumbers {
    layerio::SelectionRequest selection; // the names (escaped: none reads as a pattern), excludes
    std::string note;                    // the one line that says so
};

// For the sequence `input` over `range`, a selection whose numbers are `numbers` (with the
// selection's excludes) where the IDs of `kind` come from Cryptomatte in the first frame that can
// be read (its manifest from the header alone where it names them; the frame's own IDs beyond
// it): the names the numbers have there. None for an ID pass, a number the frame does not name
// (0: no object), or no readable frame.
std::optional<NamedNumbers> NameTheNumbers(const FramePattern& input, const FrameRange& range,
                                           const layerio::LayerRequest& request,
                                           layerio::AuxKind kind,
                                           const std::vector<uint32_t>& numbers,
                                           const std::vector<std::string>& excludes);

// The numbers a command line's selection gives: the --id list, or ID Selection's one ID (above
// 0) where no names are given; none for a selection by name.
std::vector<uint32_t> GivenNumbers(const layerio::SelectionRequest& selection,
                                   const std::vector<int64_t>& listed,
                                   const ControlRequest& controls);

} // namespace zarnith_host
