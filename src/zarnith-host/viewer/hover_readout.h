// What the page shows under the pointer, read from the loaded frame (never a render): the
// layer pixel's straight colour and alpha, and for each ID kind the file has, the ID there with
// its name (session/name_selection.h), and the coverage where there is a coverage channel.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "zarnith-host/viewer/frame_readout.h"

namespace zarnith_host::viewer {

// {"x", "y", "inside"} and, inside the layer, "colour" [r, g, b, a], "object" and "material"
// ({"id", "name", "ranks"} or null where the layer has no such channel; "name" where
// Cryptomatte names the IDs, "" for an ID of a pass that no name covers most of; with Cryptomatte,
// "ranks" lists every rank covering the pixel, rank 0 first: {"id", "name", "coverage"}, the
// coverage of the pixel, not over its alpha), "coverage" (or null).
nlohmann::json HoverReadout(const FrameReadout& frame, int32_t x, int32_t y);

} // namespace zarnith_host::viewer
