// A layer as the program holds it between its files and the host: straight colour at the
// layer's full resolution, and the auxiliary channels that go with it.
#pragma once

#include <ImfCompression.h>
#include <string>
#include <vector>

#include "layerio/exr_io.h"
#include "layerio/id_names.h"
#include "layerio/id_ranks.h"
#include "layerio/pass_names.h"
#include "refhost/channel_store.h"
#include "refhost/image.h"

namespace layerio {

struct Layer {
    std::string source;    // the file it came from (or the built-in scene), for messages
    refhost::Image colour; // depth 32, straight (not premultiplied) colour, alpha first
    std::vector<refhost::Channel> channels; // the auxiliary channels, at the colour's resolution
    ExrWindows windows;                     // where the pixels sit in the file's frame
    Imf::Compression compression = Imf::ZIP_COMPRESSION; // the input file's, for EXR output
    std::vector<IdNames> idNames;     // for each ID kind that came from Cryptomatte
    std::vector<IdRanks> idRanks;     // the same kinds' every rank, when the request asked for them
    std::vector<PassNames> passNames; // for ID kinds from an ID pass, when the request asked
    std::vector<std::string> notes;   // lines for the user about where the channels came from
    // Lines for the user about IDs that cannot be trusted, loaded as the request allowed
    // (layer_request.h), and about manifests set aside: "warning: ...".
    std::vector<std::string> warnings;
    int64_t memoryBytes = 0; // what the frame holds by its file's estimate (frame_memory.h)

    int32_t width() const { return colour.width(); }
    int32_t height() const { return colour.height(); }
    const refhost::Channel* find(uint32_t channelType) const;
};

// EXR colour is premultiplied by alpha; the host works in straight colour. A pixel whose alpha is
// 0 or less (or not a number) keeps its colour as it is, since no division can recover it.
void Unpremultiply(refhost::Image& colour);

// The colour converted to the pixels of a host world of `depth` 8, 16 or 32. Integer depths
// clamp to 0..1 and round; 32 is a copy.
refhost::Image ConvertToDepth(const refhost::Image& colour, int32_t depth);
// The same into `out`, whose buffer is used again when it has the colour's size and `depth`.
void ConvertToDepth(const refhost::Image& colour, int32_t depth, refhost::Image& out);

} // namespace layerio
