// The render core: one frame of the effect. It copies the input into the output, finds the
// layer's material or object ID channel through the channel suite, and runs the matte pass, then
// the coverage and feather passes when they are switched on.
#pragma once

#include "host/host.h"
#include "zarnith/frame_controls.h"

namespace zarnith {

// `input` may be null (an empty layer): the output is then filled with no colour. Returns the
// first non-zero code of the frame; every channel checked out is checked in and the channel suite,
// once acquired, released.
HostErr RenderCore(const HostInput* in, HostOutput* out, EffectWorld* input,
                   const FrameControls& controls, EffectWorld* output);

} // namespace zarnith
