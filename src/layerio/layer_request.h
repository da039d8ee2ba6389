// What a program asks of a layer file: the colour layer, and which auxiliary channels (by kind)
// under which names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/id_source.h"

namespace layerio {

// The most pixels a layer may have unless a request sets fewer (--max-pixels): 2^28, and at most
// 2^20 a side. The memory a frame holds follows its channels more than its pixels: it is counted
// before the frame is read, and held to the request's maxBytes (frame_memory.h).
constexpr int64_t DefaultMaxLayerPixels = int64_t(1) << 28;

// An empty name means the recognised names (channel_mapping.h).
struct LayerRequest {
    std::string colourLayer; // "" for R, G, B, A, or the one layer that has them (see --help)
    std::string objectChannel;
    std::string materialChannel;
    std::string coverageChannel;
    std::vector<AuxKind> kinds;     // the kinds to load; others are not read
    CryptomatteRequest cryptomatte; // whether IDs may come from Cryptomatte layers, and which
    int64_t maxPixels = DefaultMaxLayerPixels; // a larger layer (or part read beside it) is refused
    int64_t maxBytes = 0; // a frame that would hold more is refused; 0: DefaultMaxFrameBytes()
    // The IDs alone, for listings of names: the colour channels are neither read nor checked
    // (a frame whose colour chunks are damaged still gives its IDs), and the layer's colour is
    // left empty (0 x 0). The ID channels are read as for a render; the kinds are to hold no
    // coverage (Cryptomatte's is divided by the colour's alpha).
    bool idsOnly = false;
    // IDs whose storage may have changed them (id_trust.h) load with a warning (the layer's
    // warnings) instead of being refused.
    bool allowLossyIds = false;
};

// The channel name the request gives for `kind` ("" for the recognised names).
const std::string& RequestedChannelName(const LayerRequest& request, AuxKind kind);

} // namespace layerio
