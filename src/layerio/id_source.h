// Where a layer's IDs come from: the file's ID passes (integer IDs per pixel) or its Cryptomatte
// layers (named objects, numbered by the host).
#pragma once

#include <cstdint>
#include <string>

namespace layerio {

enum class IdSource {
    Auto,        // the ID pass of the chosen kind when the file has one, else Cryptomatte
    Index,       // ID passes only
    Cryptomatte, // Cryptomatte only
};

struct CryptomatteRequest {
    IdSource source = IdSource::Auto;
    std::string layer; // the Cryptomatte layer by its declared name; "" to choose by kind
    // The most objects that can be numbered: the range of the control that selects them. Materials
    // are bounded by their 8-bit channel.
    uint32_t objectLimit = 65535;
    // Every rank is read when coverage is requested (for exact mattes); this reads them without it
    // too (for a readout of a pixel's ranks). Otherwise rank 0 gives the numbers alone.
    bool everyRank = false;
    // Where a kind's IDs come from its ID pass and the file also has a Cryptomatte layer of the
    // kind, that layer names the pass's IDs (pass_names.h): for listings and readouts, never
    // needed by a render.
    bool namePasses = false;
};

} // namespace layerio
