// Whether a render's outputs spare its inputs: every frame's output is held against every frame's
// input before anything is written, so that a sequence cannot overwrite a frame it has still to
// read (`render 'f%d.exr' -o 'f%02d.exr' --frames 9-10` names f10.exr as both).
#pragma once

#include "zarnith-host/frame_pattern.h"

namespace zarnith_host {

// Throws ProgramError naming -o, the frame and the input when an output of `range` is an input of
// it: the same path once links and "." or ".." are resolved, or, where both files exist, the same
// file (device and inode: a hard link, a bind mount).
void CheckOutputsSpareInputs(const FramePattern& input, const FramePattern& output,
                             const FrameRange& range);

} // namespace zarnith_host
