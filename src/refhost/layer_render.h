// One frame of a layer through the effect, as the host renders it.
#pragma once

#include "host.h"
#include "layer.h"

namespace refhost {

// Presents `layer` to the effect on `host` (its channels as the input layer's auxiliary
// channels, its colour at the frame's depth) and renders one frame. Returns the output world.
// The channels move into the host for the frame and back into the layer afterwards. Throws
// ProgramError naming the layer's source when the effect fails (with the message it reported) or
// leaves a check-out or suite unreturned.
Image RenderLayer(Host& host, Layer& layer, const FrameSettings& settings);

} // namespace refhost
