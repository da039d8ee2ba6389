// The event command: a click in the compositing or layer window picks the ID under the cursor.
#pragma once

#include "host/host.h"

namespace zarnith {

// Passes clicks in the compositing and layer windows to PickIdAtPoint and returns 0, whatever the
// pick returned. A host that hands over no event, or a click without its window context or the
// parameter array, gets ErrCallbackFailed (ReportMissingRecord).
HostErr OnEvent(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* output,
                HostEvent* event);

// One click: the ID under the point becomes ID Selection's value and the info panel shows the
// layer coordinates and the ID (numbers put into the texts, never formatted with them:
// number_text.h). A click point or converted point that does not fit 16.16 (whole pixels beyond
// -32767 to 32767; a host's conversion saturates at the ends of the 32-bit range) is not wrapped
// onto another pixel: line 1 is then empty, line 2 the not-available text, and nothing is stored. A
// click whose window needs a conversion callback that the event lacks (windowToImage;
// compositionToLayer in the compositing window) reports the missing callback and returns
// ErrCallbackFailed without picking. Without a HostOutput an ID is still stored in the ID Selection
// record (flagged in its changeFlags), and failures give their codes with no message. Every click
// ends with the event's handled, clickFlag and clickState written.
HostErr PickIdAtPoint(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* output,
                      HostEvent* event);

} // namespace zarnith
