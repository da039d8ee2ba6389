// Every ID of a kind in a loaded frame: its number, its Cryptomatte name (where the IDs came from
// Cryptomatte; the manifest's every name, also those no pixel has) and how many pixels carry it,
// as `zarnith-host names` counts them (the ID each pixel's channel holds). Read from the frame,
// never a render.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "zarnith-host/viewer/frame_readout.h"

namespace zarnith_host::viewer {

// {"kind", "available", "cryptomatte", "ids": [{"id", "name", "pixels", "hash"}]}, by number;
// ID 0 (no object) is left out. "hash" is the Cryptomatte ID bits, the page's colour for the ID.
nlohmann::json NamesListing(const FrameReadout& frame, layerio::AuxKind kind);

} // namespace zarnith_host::viewer
