// What a program asks of a layer file: the colour layer, and which auxiliary channels (by kind)
// under which names.
#pragma once

#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/id_source.h"

namespace layerio {

// An empty name means the recognised names (channel_mapping.h).
struct LayerRequest {
    std::string colourLayer; // "" for R, G, B, A, or the one layer that has them (see --help)
    std::string objectChannel;
    std::string materialChannel;
    std::string coverageChannel;
    std::vector<AuxKind> kinds;     // the kinds to load; others are not read
    CryptomatteRequest cryptomatte; // whether IDs may come from Cryptomatte layers, and which
};

// The channel name the request gives for `kind` ("" for the recognised names).
const std::string& RequestedChannelName(const LayerRequest& request, AuxKind kind);

} // namespace layerio
