// The event command: a click in the compositing or layer window picks the ID under the cursor.
#pragma once

#include "host/host.h"

namespace zarnith {

// Passes clicks in the compositing and layer windows to PickIdAtPoint; returns 0 in every case.
HostErr OnEvent(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* output,
                HostEvent* event);

HostErr PickIdAtPoint(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* output,
                      HostEvent* event);

} // namespace zarnith
