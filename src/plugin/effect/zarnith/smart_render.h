// The two render commands.
#pragma once

#include "host/host.h"

namespace zarnith {

// Checks out the whole layer at the current downsampling and declares it as the result.
HostErr SmartPreRender(HostInput* in, PreRenderExtra* extra);

// Checks out the input pixels, the output buffer and the five control values, and renders.
HostErr SmartRender(HostInput* in, HostOutput* out, RenderExtra* extra);

} // namespace zarnith
