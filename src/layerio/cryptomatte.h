// Cryptomatte layers of an OpenEXR file, as its header declares them: the layer's name and
// metadata key, its manifest (names and the ID each is stored as) and its rank layers
// (<name>00, <name>01, ...; each pixel's R, G, B, A hold the ID and coverage of two ranks).
//
// IDs are MurmurHash3_32 hashes of the names (seed 0), stored as the float32 whose bits are the
// hash with its exponent clamped to 1..254, so that every ID is a finite, normal float. Manifests
// give each name the bits of that float as 8 hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layerio/cryptomatte_id.h"
#include "layerio/cryptomatte_manifest.h"
#include "layerio/exr_io.h"

namespace layerio {

// A Cryptomatte layer that a header declares with cryptomatte/<key>/name.
struct CryptomatteLayer {
    std::string key;  // "542cafa"
    std::string name; // "ViewLayer.CryptoObject"
    int part = 0;     // the part whose header declares it
};

// Every declared layer, in the order of their keys, the first part's declaration of a key winning.
std::vector<CryptomatteLayer> ListCryptomatteLayers(const ExrInput& file);

// One rank: the channels of its ID and of its coverage.
struct CryptomatteRank {
    std::string id;
    std::string coverage;
};

struct Cryptomatte {
    CryptomatteLayer layer;
    std::vector<ManifestEntry> manifest; // sorted by name; empty when the file has none
    std::vector<CryptomatteRank> ranks;  // rank 0 first
    // Why its IDs cannot be trusted as stored (id_trust.h: half, or a compression that changes
    // them), for the first ID channel that is so; empty when every one is exact.
    std::string untrustedIds;
    // Why the manifest was set aside (cryptomatte_manifest.h's ManifestFault; the manifest is then
    // empty and the IDs are named by their hex IDs), else empty.
    std::string manifestFault;
    // Names of the manifest that share one ID (SharedIds), else empty: each selects that ID.
    std::string sharedIds;
};

// Reads a layer's metadata, manifest (from the header, or the manif_file beside the EXR) and rank
// channels. A manifest that cannot be read is set aside (manifestFault). Throws FileError naming
// the file and what is wrong: an unknown hash or conversion, a manif_file outside the EXR's
// folder, a missing rank layer or channel; and for a manifest that names more than `limit`
// allows (read no further). IDs not stored exactly as 32-bit floats are the result's
// untrustedIds, for the caller to refuse or warn of. What the file names is shown escaped and cut
// (shown_text.h).
Cryptomatte OpenCryptomatte(const ExrInput& file, const CryptomatteLayer& layer,
                            const ManifestLimit& limit = {});

// The header attributes that declare a Cryptomatte layer `name` whose objects are `names`: its
// key (the first 7 hex digits of the name's hash), hash, conversion and manifest.
std::vector<std::pair<std::string, std::string>>
CryptomatteAttributes(const std::string& name, const std::vector<std::string>& names);

} // namespace layerio
