// The feather pass: the finished matte is handed to the host's feathering filter, with a radius
// scaled by the downsampling and the progress range the filter reports in.
#pragma once

#include "zarnith/render_frame.h"

namespace zarnith {

// Fetches the filter through getCallbackAddr and calls it on the output world. Returns the first
// non-zero code of the two, or ErrCallbackFailed when getCallbackAddr succeeds without delivering
// a filter.
HostErr FeatherPass(const RenderFrame& frame);

} // namespace zarnith
