// Every ID of a kind in a loaded frame, as `zarnith-host names` lists it (session/id_listing.h):
// its number, its name (where the IDs came from Cryptomatte, the manifest's every name, also
// those no pixel has; where they came from an ID pass, the Cryptomatte name covering most of the
// ID's pixels) and how many pixels carry it. Read from the frame, never a render.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "zarnith-host/session/sequence_names.h"
#include "zarnith-host/viewer/frame_readout.h"

namespace zarnith_host::viewer {

// {"kind", "available", "cryptomatte", "named", "source", "note", "ids": [{"id", "name",
// "pixels", "hash"}]}, by number; ID 0 (no object) is left out. "named": the IDs have names
// ("name", "" where an ID of a pass has none); "source": the line saying that the IDs are a
// pass's named by Cryptomatte, and how to take Cryptomatte's own ("" otherwise); "note": the IDs
// left without a name ("" when none). "hash" is the Cryptomatte ID bits, the page's colour for
// the ID, where the IDs came from Cryptomatte.
nlohmann::json NamesListing(const FrameReadout& frame, layerio::AuxKind kind);

// `frameListing` (NamesListing of the frame on screen) with "sequence": every ID of the frames
// (session/sequence_names.h), as `names --frames` lists them, by number: {"id", "name", "first",
// "last", "pixels", "frameId", "framePixels", "selector", "hash"}. "first" and "last" are null
// for a name only a manifest lists; "frameId" is the ID's number in the frame on screen (null
// where the frame lacks it) and "framePixels" its pixels there; "selector", where Cryptomatte
// names the IDs, the name as a selection's entry takes it (escaped, so that none reads as a
// pattern): over a sequence a name, not a number, chooses the same object in every frame.
nlohmann::json WithSequence(nlohmann::json frameListing, const SequenceNames& sequence);

} // namespace zarnith_host::viewer
