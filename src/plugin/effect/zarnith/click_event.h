// The event command: a click in the compositing or layer window picks the ID under the cursor.
#pragma once

#include "host/host.h"

namespace zarnith {

// Passes clicks in the compositing and layer windows to PickIdAtPoint and returns 0, whatever the
// pick returned. A host that hands over no event, or a click without its window context or the
// parameter array, gets ErrCallbackFailed (ReportMissingRecord).
HostErr OnEvent(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* output,
                HostEvent* event);

HostErr PickIdAtPoint(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* output,
                      HostEvent* event);

} // namespace zarnith
