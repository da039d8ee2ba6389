// One frame of a layer through the effect, as the host renders it.
#pragma once

#include "layerio/layer.h"
#include "refhost/host.h"

namespace zarnith_host {

// The buffers of one frame, which a thread rendering frame after frame keeps: a buffer of the
// frame's size and depth is used again, not allocated (and first touched) anew.
struct FrameBuffers {
    refhost::Image input; // the layer's colour at the frame's depth (8 and 16 bits)
    refhost::Image output;
};

// Presents `layer` to the effect on `host` (its channels as the input layer's auxiliary
// channels, its colour at the frame's depth) and renders one frame into buffers.output. The
// channels move into the host for the frame and back into the layer afterwards. Returns the
// render's code, as the host received it.
HostErr RenderLayer(refhost::Host& host, layerio::Layer& layer,
                    const refhost::FrameSettings& settings, FrameBuffers& buffers);

} // namespace zarnith_host
