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
// 2^20 a side. Reading a layer sets its memory aside before its pixels are read (the colour at 16
// bytes a pixel, beside the samples as the library decodes them); a render to EXR peaks at about
// 33 bytes a pixel for RGBA and 39 with an ID and coverage, from ID passes or Cryptomatte
// (bench/malformed_refusal_bench.py), so that a valid file of a few hundred kilobytes (its pixels
// compressed) can cost up to 10 GB here.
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
};

// The channel name the request gives for `kind` ("" for the recognised names).
const std::string& RequestedChannelName(const LayerRequest& request, AuxKind kind);

} // namespace layerio
