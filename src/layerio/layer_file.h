// Layers from OpenEXR files, and host worlds to OpenEXR or PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/id_source.h"
#include "layerio/layer.h"

namespace layerio {

// The most pixels a layer may have unless a request sets fewer (--max-pixels): 2^28, and at most
// 2^20 a side. Reading a layer sets its memory aside before its pixels are read (the colour at 16
// bytes a pixel, beside the samples as the library decodes them); a render to EXR peaks at about
// 33 bytes a pixel for RGBA and 39 with an ID and coverage, from ID passes or Cryptomatte
// (bench/malformed_refusal_bench.py), so that a valid file of a few hundred kilobytes (its pixels
// compressed) can cost up to 10 GB here.
constexpr int64_t DefaultMaxLayerPixels = int64_t(1) << 28;

// What to take from a file: the colour layer, and which auxiliary channels (by kind) under
// which names. An empty name means the recognised names (channel_mapping.h).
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

// Reads colour (unpremultiplied) and the requested auxiliary channels. Throws FileError
// naming the file or flag. A kind the file has no channel for is simply absent from the layer.
// IDs (and coverage) come from a Cryptomatte layer by the request's source
// (cryptomatte_channels.h).
Layer LoadExrLayer(const std::string& path, const LayerRequest& request);

// Help text: how the colour channels are found.
std::string ColourChannelsHelp();

enum class OutputFormat { Exr, Png };
// The format that `path` names by its extension (.exr or .png, any case); a FileError naming
// `what` (the argument) for any other.
OutputFormat OutputFormatOf(const std::string& path, const std::string& what);

struct OutputOptions {
    int pngBits = 16;     // 8 or 16
    bool exrHalf = false; // half instead of float
    ExrWindows windows{}; // used when its data window matches the image's size
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
};

// Writes a host world (straight colour, alpha first) by the file's extension: PNG as straight
// RGBA, EXR as premultiplied RGBA. A 32-bit world written as EXR is premultiplied in place and
// handed to the library as it stands (no copy of the frame). Written under a temporary name and
// renamed, so that a failure leaves no file. Throws FileError naming the file.
void WriteImage(const std::string& path, refhost::Image& image, const OutputOptions& options);

} // namespace layerio
