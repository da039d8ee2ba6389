// What a render of a sequence decides about its selection before any frame is written: numbers
// given stand for their names in the first frame (session/sequence_numbers.h; a farm task has the
// names from its submission), and a pattern that matches no name in any frame refuses the render
// (session/sequence_patterns.h), or, with --keep-going (as a farm task renders, its job checked
// when submitted), is left to each frame's note.
#pragma once

#include <iosfwd>

#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/render_options.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {

// Says the numbers' names on `err` where it chose them; false, with the refusal on `err` as one
// line, where a pattern matches nothing. Nothing for one file.
bool DecideSequenceSelection(LayerSession& session, const RenderOptions& options,
                             const FramePattern& input, std::ostream& err);

} // namespace zarnith_host
