// Every ID of a kind in a layer with its name and pixel count, as `names` lists it and the
// viewer's Names panel shows it, and the notes that go with the names: one place for both. The
// numbers are the ones a render of the layer uses; the names come from Cryptomatte, either as the
// IDs themselves (IDs from a Cryptomatte layer) or as the names of an ID pass's IDs
// (layerio/pass_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/layer.h"

namespace zarnith_host {

// One ID of a layer: its number, its name ("" where it has none) and how many pixels carry it.
struct NamedId {
    uint32_t id = 0;
    std::string name;
    size_t pixels = 0;
};

// The IDs of `kind` in `layer`, by number, from `ids` (the layer's channel of the kind, or a copy
// of it): where the IDs came from Cryptomatte, every number its names give, also those no pixel
// has; else every ID that pixels have, named where a Cryptomatte name covers most of its pixels.
// ID 0 (no object) is left out.
std::vector<NamedId> ListIds(const layerio::Layer& layer, const refhost::Channel& ids,
                             layerio::AuxKind kind);

// One line for the user where some of `ids`, IDs of an ID pass, are left without a name because
// no Cryptomatte name covers most of their pixels ("note: no name of Cryptomatte layer L covers
// most of the pixels of object ID 3 in FILE: its name is left empty"), or where the Cryptomatte
// layer could not name the pass at all; else empty.
// Where the kind's IDs came from Cryptomatte with a manifest: how many rank-0 IDs of the frame the
// manifest does not name (a sign of damaged IDs or a partial manifest), as one note; "" when it
// names them all.
std::string NotInManifestNote(const layerio::Layer& layer, layerio::AuxKind kind);
std::string UnnamedNote(const layerio::Layer& layer, layerio::AuxKind kind,
                        const std::vector<uint32_t>& ids);

// Where the IDs of `kind` come from the layer's ID pass and a Cryptomatte layer of the kind names
// them, one line for the viewer's page saying so and how to take the Cryptomatte IDs instead
// (--id-source cryptomatte); else empty.
std::string PassSourceNote(const layerio::Layer& layer, layerio::AuxKind kind);

} // namespace zarnith_host
