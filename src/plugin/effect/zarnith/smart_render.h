// The two render commands.
#pragma once

#include "host/host.h"

namespace zarnith {

// Checks out the whole layer at the current downsampling and declares it as the result. HostOutput
// is not used, so a host may leave it out. A missing PreRenderExtra, request, output record or
// callback: ErrCallbackFailed, no check-out, and an output record that is there filled as after a
// failed check-out.
HostErr SmartPreRender(HostInput* in, PreRenderExtra* extra);

// Checks out the input pixels, the output buffer and the five control values, and renders. A
// missing RenderExtra, callback table or check-out callback: ErrCallbackFailed, reported naming it,
// no check-out, and the five (zero-filled) control records still checked in.
HostErr SmartRender(HostInput* in, HostOutput* out, RenderExtra* extra);

} // namespace zarnith
