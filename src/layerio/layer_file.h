// Layers from OpenEXR files, and host worlds to OpenEXR or PNG files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layerio/frame_memory.h"
#include "layerio/layer.h"
#include "layerio/layer_request.h"

namespace layerio {

// Reads colour (unpremultiplied) and the requested auxiliary channels. Throws FileError
// naming the file or flag. A kind the file has no channel for is simply absent from the layer.
// IDs (and coverage) come from a Cryptomatte layer by the request's source
// (cryptomatte_channels.h).
// A frame beyond the request's maxBytes (by default half the available memory: frame_memory.h)
// is refused before its memory is set aside.
Layer LoadExrLayer(const std::string& path, const LayerRequest& request);
// What LoadExrLayer would count for the frame, from the file's header (and its Cryptomatte
// manifests). Throws FileError as LoadExrLayer does for a file it would refuse before that.
FrameMemory EstimateLayerMemory(const std::string& path, const LayerRequest& request);
// The names that the manifest of the Cryptomatte layer LoadExrLayer would take the IDs of `kind`
// from gives (from the header, or the manif_file beside the file; no pixel is read): what a
// selection by name can match in that frame, sorted by name, as they are numbered from 1. None
// where those IDs do not come from Cryptomatte; no names where its layer has no manifest (the
// names are then its pixels' IDs). Throws FileError as LoadExrLayer does.
std::optional<std::vector<std::string>> ManifestNames(const std::string& path,
                                                      const LayerRequest& request, AuxKind kind);

// Why the IDs that LoadExrLayer would read from `path` cannot be trusted as they are stored
// (id_trust.h), from the headers alone (no pixel is read, so a half pass's values are judged
// only when it is loaded); "" when they can, when the request allows them, or when the file
// fails otherwise (as LoadExrLayer then says). For a sequence, before any frame is written.
std::string IdStorageFault(const std::string& path, const LayerRequest& request);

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

// The compression an EXR matte is written with: the input's, unless that would change the alpha
// the output stores (its type by `exrHalf`; exr_lossless.h), then ZIP.
Imf::Compression MatteCompression(Imf::Compression input, bool exrHalf);

// Writes a host world (straight colour, alpha first) by the file's extension: PNG as straight
// RGBA, EXR as premultiplied RGBA. A 32-bit world written as float EXR is premultiplied in place
// and handed to the library as it stands (no copy of the frame); half is written from a copy.
// Written under a temporary name and renamed, so that a failure leaves no file. Throws FileError
// naming the file.
void WriteImage(const std::string& path, refhost::Image& image, const OutputOptions& options);

} // namespace layerio
