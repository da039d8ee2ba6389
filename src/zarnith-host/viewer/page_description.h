// What the page is told when it opens (/api/session): the layer, the sequence, the layer's place
// and the host's time, the controls as the plug-in declared them with their values now, the
// windows a click reaches the effect in, and the displays the colour can be shown through.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "refhost/host.h"
#include "zarnith-host/session/session_controls.h"
#include "zarnith-host/viewer/view_options.h"

namespace zarnith_host::viewer {

nlohmann::json PageDescription(const ViewOptions& options, int32_t width, int32_t height,
                               const refhost::Host& host, const SessionControls& controls,
                               nlohmann::json colour);

} // namespace zarnith_host::viewer
