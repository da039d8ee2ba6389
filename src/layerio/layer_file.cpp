/*
 * Loads an EXR file as a layer and writes images back as EXR or PNG. Loading has two stages:
 * OpenedLayer picks the colour, checks sizes, plans the ID sources and estimates memory, then
 * ReadLayer allocates buffers, gathers slices by part, reads them and converts the samples.
 * Between the stages LoadExrLayer compares the estimate with the memory limit, so a frame that is
 * too large is refused before its buffers exist. The query functions reuse the same choice and
 * planning steps, so their answers agree with a real load. Colour is straight in memory and
 * premultiplied in EXR files.
 */
#include "layerio/layer_file.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <half.h>
#include <map>

#include "layerio/cryptomatte_channels.h"
#include "layerio/exr_lossless.h"
#include "layerio/file_error.h"
#include "layerio/frame_memory.h"
#include "layerio/id_source_plan.h"
#include "layerio/id_trust.h"
#include "layerio/lower_case.h"
#include "layerio/parallel_rows.h"
#include "layerio/pass_names.h"
#include "layerio/png_io.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// With both sides at most 1048576, a pixel count is at most 2 to the 40th, far inside 64 bits, and
// each side fits the int32_t that images use.
constexpr int64_t MaxSide = 1 << 20;

// Whether an image is larger than the program reads: its memory is allocated before its pixels
// are read, so a size is refused before anything else.
bool TooLarge(int64_t width, int64_t height, int64_t maxPixels) {
    // The sides are tested first, so the product is formed only when it cannot overflow. A request
    // can lower the pixel limit but not raise it above the default.
    return width > MaxSide || height > MaxSide ||
           width * height > std::min(maxPixels, DefaultMaxLayerPixels);
}

// The limit a refusal names, with the flag that sets it.
std::string LimitText(int64_t width, int64_t height, int64_t maxPixels) {
    // Same order as TooLarge, so the text names the limit that was actually exceeded. An image of
    // 2000000 x 1 is refused for its side even when its pixel count is within the limit.
    if (width > MaxSide || height > MaxSide) {
        return " (at most " + std::to_string(MaxSide) + " pixels a side)";
    }
    // A request at or above the default is capped by it, so the default is the number to show.
    return maxPixels < DefaultMaxLayerPixels
               ? " (--max-pixels " + std::to_string(maxPixels) + ")"
               : " (--max-pixels " + std::to_string(DefaultMaxLayerPixels) +
                     ", the default and the most)";
}

// A colour layer: the prefix before "R", "G", "B" ("" or "ViewLayer.Combined.").
bool IsColourLayer(const ExrInput& file, const std::string& prefix) {
    const ExrChannel* r = file.find(prefix + "R");
    const ExrChannel* g = file.find(prefix + "G");
    const ExrChannel* b = file.find(prefix + "B");
    // The three channels must share a part because red's part alone supplies the layer's data
    // window and size. Alpha is optional and is not examined here.
    return r && g && b && g->part == r->part && b->part == r->part;
}

std::string ChooseColourLayer(const ExrInput& file, const std::string& requested) {
    if (!requested.empty()) {
        // Both "diffuse" and "diffuse." become "diffuse.", so that appending R, G or B gives a
        // full channel name.
        const std::string prefix = requested.ends_with(".") ? requested : requested + ".";
        if (!IsColourLayer(file, prefix)) {
            const std::string shown = ShownText(prefix);
            throw FileError(std::string("--layer ") + ShownText(requested) + ": " + file.path() +
                            " has no channels " + shown + "R, " + shown + "G, " + shown +
                            "B in one part");
        }
        return prefix;
    }
    // Plain R, G, B win over any named layer, even one called Combined.
    if (IsColourLayer(file, "")) {
        return "";
    }
    // A Cryptomatte rank layer (<name>NN.R, .G, .B) holds IDs and coverage, never colour.
    std::vector<std::string> rankLayers;
    for (const CryptomatteLayer& l : ListCryptomatteLayers(file)) {
        rankLayers.push_back(l.name);
    }
    const auto isRankLayer = [&rankLayers](const std::string& prefix) {
        for (const std::string& name : rankLayers) {
            // The 3 stands for two digits and the closing dot: with the name "CryptoObject" (12
            // characters), the prefix "CryptoObject00." has 15 and matches. The cast matters
            // because isdigit is undefined for a negative char.
            if (prefix.size() == name.size() + 3 && prefix.compare(0, name.size(), name) == 0 &&
                std::isdigit(static_cast<unsigned char>(prefix[name.size()])) &&
                std::isdigit(static_cast<unsigned char>(prefix[name.size() + 1]))) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> layers;
    for (const ExrChannel& c : file.channels()) {
        if (c.name.ends_with(".R")) {
            // Only the final "R" is dropped, so "diffuse.R" gives "diffuse." with its dot, the
            // form IsColourLayer expects.
            const std::string prefix = c.name.substr(0, c.name.size() - 1);
            if (IsColourLayer(file, prefix) && !isRankLayer(prefix)) {
                layers.push_back(prefix);
            }
        }
    }
    for (const std::string& p : layers) {
        // The second test catches a layer named just "Combined", which has no dot in front. When
        // several layers qualify, the first in the file's channel order is taken.
        if (p.ends_with(".Combined.") || p == "Combined.") {
            return p;
        }
    }
    if (layers.empty()) {
        throw FileError(file.path() +
                        ": no colour channels (R, G, B, or <layer>.R, <layer>.G, <layer>.B)");
    }
    return layers.front();
}

// Where a layer's colour comes from: the colour layer's prefix and its red channel, whose part
// gives the layer its data window; or, for a file that holds only Cryptomatte layers (renderers
// often write them to a file of their own), the first rank channel of its first Cryptomatte
// layer, the colour then black with alpha 1, so that a matte is the coverage.
struct ColourSource {
    // Either empty or ending in a dot. It also stays empty when the source is colourless, so it
    // must not be used to look up channels in that case.
    std::string prefix;
    const ExrChannel* red = nullptr;
    bool colourless = false;
};

ColourSource ChooseColour(const ExrInput& file, const std::string& requested) {
    ColourSource c;
    try {
        c.prefix = ChooseColourLayer(file, requested);
        c.red = file.find(c.prefix + "R");
        return c;
    } catch (const FileError&) {
        // A layer named by the user must exist: falling back to black would hide a mistyped name,
        // so the refusal goes on to the caller.
        if (!requested.empty()) {
            throw;
        }
        for (const CryptomatteLayer& layer : ListCryptomatteLayers(file)) {
            // Rank 0's first component is tried under three spellings, for example
            // "CryptoObject00.R", then "CryptoObject00.r", then "CryptoObject00.red". A layer with
            // none of them is passed over for the next one.
            for (const char* component : {"R", "r", "red"}) {
                c.red = file.find(layer.name + "00." + component);
                if (c.red != nullptr) {
                    c.colourless = true;
                    return c;
                }
            }
        }
        // Still inside the handler, so this passes on the original message that there are no
        // colour channels.
        throw;
    }
}

// One auxiliary channel being read: where its samples land before they become host values.
struct AuxRead {
    AuxKind kind;
    const ExrChannel* source;
    // One of the three buffers is used per channel: coverage for AuxKind::Coverage, uints for an
    // integer source, floats for the rest. ReadLayer later tells an integer source by uints not
    // being empty.
    std::vector<float> floats;
    std::vector<uint32_t> uints;
    refhost::Channel coverage;
};

// Premultiplied RGBA of `image` into `out` (4 values of T per pixel), at 0..1.
template <typename T, typename Pixel>
void PremultiplyRows(const refhost::Image& image, float scale, T* out, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        const Pixel* p = image.pixels<Pixel>(y);
        // The output has no padding between rows, which is what WriteExrCopy's row stride assumes.
        // A block touches only its own rows, so blocks share no output.
        T* o = out + size_t(y) * size_t(image.width()) * 4;
        for (int32_t x = 0; x < image.width(); ++x) {
            // Scaling brings alpha to 0..1 before it multiplies the colour. With scale 1, red 0.8
            // and alpha 0.5 are stored as 0.4 and 0.5.
            const float a = float(p[x].alpha) * scale;
            o[4 * x + 0] = T(float(p[x].red) * scale * a);
            o[4 * x + 1] = T(float(p[x].green) * scale * a);
            o[4 * x + 2] = T(float(p[x].blue) * scale * a);
            o[4 * x + 3] = T(a);
        }
    }
}

template <typename T> std::vector<T> Premultiplied(const refhost::Image& image) {
    std::vector<T> out(size_t(image.width()) * size_t(image.height()) * 4);
    ForEachRowBlock(image.height(), image.width(), [&](int32_t y0, int32_t y1) {
        switch (image.depth()) {
        case 32:
            PremultiplyRows<T, PixelF32>(image, 1.0f, out.data(), y0, y1);
            break;
        case 16:
            PremultiplyRows<T, Pixel16>(image, 1.0f / float(WorldMax16), out.data(), y0, y1);
            break;
        // Any depth other than 32 or 16 is read as 8-bit pixels.
        default:
            PremultiplyRows<T, Pixel8>(image, 1.0f / float(WorldMax8), out.data(), y0, y1);
            break;
        }
    });
    return out;
}

// The windows to write: the input's when they fit the image (no downsampling), else the image
// at the origin.
ExrWindows WindowsFor(const refhost::Image& image, const OutputOptions& options) {
    ExrWindows windows = options.windows;
    const Imath::Box2i& d = windows.data;
    // Box bounds are inclusive, hence the + 1: 0 to 1919 is 1920 pixels. An image reduced to 960
    // wide no longer fits that window and gets 0 to 959 for both data and display. The subtraction
    // is done in 64 bits because the bounds can be far apart.
    if (int64_t(d.max.x) - d.min.x + 1 != image.width() ||
        int64_t(d.max.y) - d.min.y + 1 != image.height()) {
        windows.data = Imath::Box2i({0, 0}, {image.width() - 1, image.height() - 1});
        windows.display = windows.data;
    }
    return windows;
}

// The order is shared with the value order in PremultiplyRows and with the offsets in
// WriteExrInPlace; changing one alone would swap channels in the written file.
const char* const RgbaNames[4] = {"R", "G", "B", "A"};

template <typename T>
void WriteExrCopy(const std::string& path, const refhost::Image& image, Imf::PixelType type,
                  const OutputOptions& options) {
    const std::vector<T> rgba = Premultiplied<T>(image);
    // The slice type takes a mutable pointer because reading uses it too. The slices point into
    // rgba, which therefore has to live until WriteExr returns.
    char* base = reinterpret_cast<char*>(const_cast<T*>(rgba.data()));
    // Strides are in bytes. For half, a pixel takes 8 bytes and a row of 1920 pixels takes 15360;
    // for float both are twice that.
    const size_t x = 4 * sizeof(T);
    const size_t y = x * size_t(image.width());
    std::vector<ExrSlice> slices;
    for (int c = 0; c < 4; ++c) {
        slices.push_back({RgbaNames[c], type, base + c * sizeof(T), x, y});
    }
    WriteExr(path, WindowsFor(image, options), slices, options.compression);
}

// A 32-bit world written as float: premultiplied where it stands, and written from there.
void WriteExrInPlace(const std::string& path, refhost::Image& image, const OutputOptions& options) {
    // This changes the caller's image: afterwards its colour is premultiplied, so it must not be
    // used as straight colour or written this way again. A second pass would turn red 0.4 at alpha
    // 0.5 into 0.2.
    ForEachRowBlock(image.height(), image.width(), [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            PixelF32* p = image.pixels<PixelF32>(y);
            for (int32_t x = 0; x < image.width(); ++x) {
                p[x].red *= p[x].alpha;
                p[x].green *= p[x].alpha;
                p[x].blue *= p[x].alpha;
            }
        }
    });
    EffectWorld& world = *image.world();
    char* base = static_cast<char*>(world.data);
    // Offsets come from the struct because alpha is stored first in memory but written last here.
    // The row stride is the world's own, not one worked out from the width.
    const size_t offsets[4] = {offsetof(PixelF32, red), offsetof(PixelF32, green),
                               offsetof(PixelF32, blue), offsetof(PixelF32, alpha)};
    std::vector<ExrSlice> slices;
    for (int c = 0; c < 4; ++c) {
        slices.push_back({RgbaNames[c], Imf::FLOAT, base + offsets[c], sizeof(PixelF32),
                          size_t(world.rowBytes)});
    }
    WriteExr(path, WindowsFor(image, options), slices, options.compression);
}

} // namespace

namespace {

// A file opened for its layer: the colour layer chosen, the size checked, the sources planned and
// what the frame will hold counted, before any of its memory is set aside.
struct OpenedLayer {
    explicit OpenedLayer(const std::string& path, const LayerRequest& request) : file(path) {
        const ColourSource colour = ChooseColour(file, request.colourLayer);
        prefix = colour.prefix;
        red = colour.red;
        colourless = colour.colourless;
        // The size is that of the part holding red. For a colourless file this is the part of the
        // first rank channel found.
        window = file.dataWindow(red->part);
        width = int64_t(window.max.x) - window.min.x + 1;
        height = int64_t(window.max.y) - window.min.y + 1;
        // This has to come before TooLarge, which would let a zero or negative side through since
        // it only looks for sizes above the limits.
        if (width <= 0 || height <= 0) {
            throw FileError(path + ": the data window is empty");
        }
        if (TooLarge(width, height, request.maxPixels)) {
            throw FileError(path + ": an image of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels is more than zarnith-host reads" +
                            LimitText(width, height, request.maxPixels));
        }
        if (!request.idsOnly) {
            file.checkChunks(red->part); // a part read for IDs is checked as it is read
        }
        std::vector<std::string> names;
        for (const ExrChannel& c : file.channels()) {
            names.push_back(c.name);
        }
        // Planning comes before the part check and the estimate, which both use its result. It can
        // refuse the file with UntrustedIds, the exception IdStorageFault listens for.
        sources = PlanIdSources(file, names, request, red->name);
        checkOtherParts(path, request);
        // A colourless file decodes no colour samples, so it counts 0 channels; otherwise it is 4
        // with an alpha channel and 3 without.
        const int colourChannels = colourless ? 0 : file.find(prefix + "A") != nullptr ? 4 : 3;
        memory = EstimateFrameMemory(file, red->part, colourChannels, width, height, sources);
    }

    // A part beside the colour's is read a whole line of its own data window at a time: the same
    // limit holds for it.
    void checkOtherParts(const std::string& path, const LayerRequest& request) const {
        // Channels used only to name an ID pass are left out on purpose: ReadLayer checks them
        // itself, where a failure costs the names and not the whole load.
        std::vector<std::string> read;
        for (const IdSourcePlan::FromFile& f : sources.fileChannels) {
            read.push_back(f.channel);
        }
        for (const IdSourcePlan::FromCryptomatte& c : sources.cryptomatte) {
            // With everyRank set, three ranks add six names, an ID and a coverage channel for
            // each. Without it only rank 0 is listed, so a planned source needs at least one rank.
            for (size_t r = 0; r < (c.everyRank ? c.source.ranks.size() : 1); ++r) {
                read.push_back(c.source.ranks[r].id);
                read.push_back(c.source.ranks[r].coverage);
            }
        }
        for (const std::string& name : read) {
            const int part = file.find(name)->part;
            const Imath::Box2i w = file.dataWindow(part);
            const int64_t partWidth = int64_t(w.max.x) - w.min.x + 1;
            const int64_t partHeight = int64_t(w.max.y) - w.min.y + 1;
            // The colour's own part is skipped because the constructor has already checked it.
            if (part != red->part && TooLarge(partWidth, partHeight, request.maxPixels)) {
                throw FileError(path + ": channel " + ShownText(name) + " lies in a part of " +
                                std::to_string(partWidth) + " x " + std::to_string(partHeight) +
                                " pixels, more than zarnith-host reads" +
                                LimitText(partWidth, partHeight, request.maxPixels));
            }
        }
    }

    ExrInput file;
    std::string prefix;
    const ExrChannel* red = nullptr;
    bool colourless = false; // only Cryptomatte: black, alpha 1 (ColourSource)
    Imath::Box2i window;
    // Held in 64 bits so that products do not overflow. Once the constructor has finished, both
    // sides lie between 1 and MaxSide, which is what makes ReadLayer's casts to int32_t exact.
    int64_t width = 0;
    int64_t height = 0;
    IdSourcePlan sources;
    FrameMemory memory;
};

// Reads the layer that `opened` planned.
Layer ReadLayer(OpenedLayer& opened, const LayerRequest& request);

} // namespace

FrameMemory EstimateLayerMemory(const std::string& path, const LayerRequest& request) {
    // Uses the same constructor as LoadExrLayer, so the estimate is the one a load would be judged
    // by, and the same refusals are thrown. No frame buffers are allocated.
    return OpenedLayer(path, request).memory;
}

std::optional<std::vector<std::string>> ManifestNames(const std::string& path,
                                                      const LayerRequest& request, AuxKind kind) {
    const ExrInput file(path);
    const ColourSource colour = ChooseColour(file, request.colourLayer);
    std::vector<std::string> channels;
    for (const ExrChannel& c : file.channels()) {
        channels.push_back(c.name);
    }
    // A copy of the request narrowed to one kind, so that the plan is made for that kind alone
    // while every other setting stays the caller's.
    LayerRequest one = request;
    one.kinds = {kind};
    const IdSourcePlan plan = PlanIdSources(file, channels, one, colour.red->name);
    for (const IdSourcePlan::FromCryptomatte& c : plan.cryptomatte) {
        if (c.kind == kind) {
            // Cryptomatte with an empty manifest gives an empty list, while a kind that does not
            // come from Cryptomatte gives nullopt; callers can tell the two apart.
            std::vector<std::string> names;
            for (const ManifestEntry& e : c.source.manifest) {
                names.push_back(e.name);
            }
            return names;
        }
    }
    return std::nullopt;
}

std::string IdStorageFault(const std::string& path, const LayerRequest& request) {
    // When lossy IDs are allowed they do not stop a load, so there is nothing to report.
    if (request.allowLossyIds) {
        return {};
    }
    try {
        const ExrInput file(path);
        const ColourSource colour = ChooseColour(file, request.colourLayer);
        std::vector<std::string> channels;
        for (const ExrChannel& c : file.channels()) {
            channels.push_back(c.name);
        }
        // Called only for the exception it may throw; the plan itself is dropped. Pixels are not
        // read, so a half pass with values beyond the limit is found only by ReadLayer, and an
        // empty answer here does not rule that out.
        PlanIdSources(file, channels, request, colour.red->name);
    } catch (const UntrustedIds& e) {
        return e.what();
    } catch (const std::exception&) {
        // Said when the frame is loaded.
    }
    return {};
}

Layer LoadExrLayer(const std::string& path, const LayerRequest& request) {
    OpenedLayer opened(path, request);
    // This has to stand between opening and reading: the estimate exists by now, and ReadLayer
    // begins allocating at once.
    CheckFrameMemory(path, opened.memory, MaxFrameBytes(request.maxBytes), request.maxBytes > 0);
    try {
        return ReadLayer(opened, request);
    } catch (const std::bad_alloc&) {
        // An allocation can still fail within the limit. The opened layer is declared outside the
        // try block so that its estimate is at hand for this message.
        throw FileError(OutOfMemoryMessage(path, opened.memory));
    }
}

namespace {

Layer ReadLayer(OpenedLayer& opened, const LayerRequest& request) {
    const std::string& path = opened.file.path();
    const ExrInput& file = opened.file;
    const std::string& prefix = opened.prefix;
    const ExrChannel& red = *opened.red;
    const Imath::Box2i window = opened.window;
    const int64_t width = opened.width;
    const int64_t height = opened.height;
    const IdSourcePlan& sources = opened.sources;

    Layer layer;
    layer.source = path;
    layer.memoryBytes = opened.memory.bytes;
    if (!request.idsOnly) {
        layer.colour = refhost::Image(int32_t(width), int32_t(height), 32);
    }
    layer.windows = {file.displayWindow(red.part), window};
    layer.compression = file.compression(red.part);

    // Slices by part, so that each part is decoded once.
    std::map<int, std::vector<ExrSlice>> slices;
    // The colourless test is needed because the prefix is empty then, and a stray channel called
    // "A" would otherwise be taken as the layer's alpha.
    const ExrChannel* alpha = opened.colourless ? nullptr : file.find(prefix + "A");
    if (!request.idsOnly) {
        EffectWorld& world = *layer.colour.world();
        char* pixels = static_cast<char*>(world.data);
        const size_t rowBytes = size_t(world.rowBytes);
        const std::pair<const char*, size_t> colour[] = {{"R", offsetof(PixelF32, red)},
                                                         {"G", offsetof(PixelF32, green)},
                                                         {"B", offsetof(PixelF32, blue)},
                                                         {"A", offsetof(PixelF32, alpha)}};
        for (const auto& [name, offset] : colour) {
            // A channel that is null gets no slice. A missing A is filled with 1 after the reads,
            // and a colourless layer skips all four.
            const ExrChannel* c = opened.colourless ? nullptr : file.find(prefix + name);
            if (c != nullptr) {
                // Asking for FLOAT makes the library convert half samples as it reads. The slice
                // is filed under the channel's own part, since A may lie in a different part from
                // R.
                slices[c->part].push_back(
                    {c->name, Imf::FLOAT, pixels + offset, sizeof(PixelF32), rowBytes});
            }
        }
    }

    std::vector<AuxRead> aux;
    // Slices keep raw pointers into the buffers of these entries until the reads are done.
    // Reserving keeps the entries in place, and their buffers must not be resized once a slice has
    // been made.
    aux.reserve(sources.fileChannels.size());
    for (const IdSourcePlan::FromFile& from : sources.fileChannels) {
        const AuxKind kind = from.kind;
        const std::string* name = &from.channel;
        AuxRead& a = aux.emplace_back(AuxRead{kind, file.find(*name), {}, {}, {}});
        const size_t count = size_t(width * height);
        const size_t rowSamples = size_t(width);
        if (kind == AuxKind::Coverage) {
            // Coverage is read straight into the finished channel, so it needs no conversion
            // afterwards.
            a.coverage = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, int32_t(width),
                                              int32_t(height), *name);
            slices[a.source->part].push_back({*name, Imf::FLOAT,
                                              reinterpret_cast<char*>(a.coverage.bytes.data()),
                                              sizeof(float), rowSamples * sizeof(float)});
        } else if (a.source->type == Imf::UINT) {
            // Integers stay integers: read as float, 16777217 would become 16777216 and so a
            // different ID.
            a.uints.assign(count, 0);
            slices[a.source->part].push_back({*name, Imf::UINT,
                                              reinterpret_cast<char*>(a.uints.data()),
                                              sizeof(uint32_t), rowSamples * sizeof(uint32_t)});
        } else {
            // Half and float sources both land here. Every half value is exact in float, so the
            // later check sees what the file stored.
            a.floats.assign(count, 0.0f);
            slices[a.source->part].push_back({*name, Imf::FLOAT,
                                              reinterpret_cast<char*>(a.floats.data()),
                                              sizeof(float), rowSamples * sizeof(float)});
        }
    }

    std::vector<CryptomatteChannels> cryptomatte;
    cryptomatte.reserve(sources.cryptomatte.size());
    for (const IdSourcePlan::FromCryptomatte& from : sources.cryptomatte) {
        // The slices are added to the same map as the colour's, so a part holding both is decoded
        // in one read.
        cryptomatte.emplace_back(from, request.cryptomatte, int32_t(width), int32_t(height))
            .addSlices(file, window, slices);
    }

    // Where a part beside the colour's is larger than the limit (it is read a whole line of its
    // own data window at a time), why; else empty.
    const auto partRefusal = [&](int part, const std::string& channel) {
        const Imath::Box2i w = file.dataWindow(part);
        const int64_t partWidth = int64_t(w.max.x) - w.min.x + 1;
        const int64_t partHeight = int64_t(w.max.y) - w.min.y + 1;
        // The same rule as in checkOtherParts, but the reason is returned as text: for channels
        // the layer needs it is thrown, while for a pass's names it is only recorded.
        if (part == red.part || !TooLarge(partWidth, partHeight, request.maxPixels)) {
            return std::string();
        }
        return path + ": channel " + ShownText(channel) + " lies in a part of " +
               std::to_string(partWidth) + " x " + std::to_string(partHeight) +
               " pixels, more than zarnith-host reads" +
               LimitText(partWidth, partHeight, request.maxPixels);
    };
    // The parts are judged again from the slices themselves, which also covers a part reached only
    // through the alpha channel, one that checkOtherParts does not list. It runs before pass
    // naming adds anything, so a refusal here concerns the layer's own channels.
    for (const auto& [part, partSlices] : slices) {
        const std::string refusal = partRefusal(part, partSlices.front().name);
        if (!refusal.empty()) {
            throw FileError(refusal);
        }
    }

    // The names of ID passes: rank 0 read with the parts read anyway, and a part of its own on
    // its own, so that what is wrong with it (too large, damaged) leaves the pass unnamed and the
    // layer loads as a render loads it.
    std::vector<PassNaming> naming;
    // Entry i belongs to naming[i], so every path through the loop below has to add one entry to
    // both vectors.
    std::vector<std::map<int, std::vector<ExrSlice>>> namingOwnParts;
    for (const IdSourcePlan::Naming& n : sources.naming) {
        if (!n.source) {
            naming.emplace_back(n.kind, n.pass, n.layer, n.fault);
            // There is nothing to read for this pass, but an empty entry keeps the two vectors in
            // step.
            namingOwnParts.emplace_back();
            continue;
        }
        std::map<int, std::vector<ExrSlice>> own;
        naming.emplace_back(*n.source, n.kind, int32_t(width), int32_t(height))
            .addSlices(file, own);
        for (auto it = own.begin(); it != own.end();) {
            // A part that is read anyway takes these slices along, which saves decoding it twice.
            // What remains in own is read separately below.
            if (slices.count(it->first) > 0) {
                slices[it->first].insert(slices[it->first].end(), it->second.begin(),
                                         it->second.end());
                it = own.erase(it);
            } else {
                const std::string refusal = partRefusal(it->first, it->second.front().name);
                if (!refusal.empty()) {
                    naming.back().fail(refusal);
                    // One part that is too large gives up all of this pass's separate reads. The
                    // loop must end here because clearing the map invalidates its iterator; slices
                    // already merged stay and are still read.
                    own.clear();
                    break;
                }
                ++it;
            }
        }
        namingOwnParts.push_back(std::move(own));
    }

    // An error in these reads ends the load, since they hold the colour and the IDs that were
    // asked for.
    for (const auto& [part, partSlices] : slices) {
        file.read(part, window, partSlices);
    }
    for (size_t i = 0; i < naming.size(); ++i) {
        // The try block surrounds all of one pass's parts, so the first failure skips the rest of
        // that pass and leaves other passes alone. Only FileError is absorbed; a failed allocation
        // goes up to LoadExrLayer.
        try {
            for (const auto& [part, partSlices] : namingOwnParts[i]) {
                file.read(part, window, partSlices);
            }
        } catch (const FileError& e) {
            naming[i].fail(e.what());
        }
    }
    for (CryptomatteChannels& c : cryptomatte) {
        // This waits for the shared reads above, which fill the buffers that addSlices handed
        // over.
        c.numberNamesInPixelsOnly();
        c.readRanks(file, window);
    }

    // Covers both a file without A and a colourless one. It must come before Unpremultiply, which
    // divides by alpha: with 1 the colour keeps its values.
    if (alpha == nullptr && !request.idsOnly) {
        for (int32_t y = 0; y < layer.colour.height(); ++y) {
            PixelF32* p = layer.colour.pixels<PixelF32>(y);
            for (int32_t x = 0; x < layer.colour.width(); ++x) {
                p[x].alpha = 1.0f;
            }
        }
    }
    if (!request.idsOnly) {
        Unpremultiply(layer.colour);
    }

    for (AuxRead& a : aux) {
        if (a.kind == AuxKind::Coverage) {
            layer.channels.push_back(std::move(a.coverage));
        } else if (!a.uints.empty()) {
            layer.channels.push_back(MakeIdChannel(a.kind, a.uints.data(), int32_t(width),
                                                   int32_t(height), path, a.source->name));
        } else {
            // The check runs on the raw floats, before they become host IDs. It reports nothing
            // for a 32-bit float source; for a half one, a fault stops the load unless the request
            // allows lossy IDs, when it is kept as a warning.
            const std::string fault = HalfIndexValuesFault(file, *a.source, a.kind, a.floats.data(),
                                                           int32_t(width), int32_t(height));
            if (!fault.empty()) {
                if (!request.allowLossyIds) {
                    throw UntrustedIds(fault);
                }
                layer.warnings.push_back("warning: " + fault);
            }
            layer.channels.push_back(MakeIdChannel(a.kind, a.floats.data(), int32_t(width),
                                                   int32_t(height), path, a.source->name));
        }
    }
    for (CryptomatteChannels& c : cryptomatte) {
        c.finish(layer);
    }
    for (PassNaming& n : naming) {
        n.finish(layer);
    }
    if (!sources.note.empty()) {
        layer.notes.push_back(sources.note);
    }
    // Planning warnings go to the front, so the user reads about storage before the warnings
    // gathered from pixel values.
    layer.warnings.insert(layer.warnings.begin(), sources.warnings.begin(), sources.warnings.end());
    return layer;
}

} // namespace

std::string ColourChannelsHelp() {
    // This text repeats the rules of ChooseColourLayer and ReadLayer and has to change with them.
    // The "first" layer it mentions is the first one that is not a Cryptomatte rank layer.
    return "Colour comes from R, G, B and A (alpha 1 when there is no A), or from a layer's\n"
           "<layer>.R, .G, .B, .A: the one --layer names, else one whose name ends in\n"
           "\"Combined\" (Blender), else the first. OpenEXR colour is premultiplied: it is\n"
           "unpremultiplied on reading and premultiplied again on writing EXR.\n";
}

OutputFormat OutputFormatOf(const std::string& path, const std::string& what) {
    // Lower case is used for the comparison only, so "Frame.EXR" is accepted and a refusal still
    // shows the path as it was typed.
    const std::string lower = LowerCase(path);
    if (lower.ends_with(".exr")) {
        return OutputFormat::Exr;
    }
    if (lower.ends_with(".png")) {
        return OutputFormat::Png;
    }
    throw FileError(what + " " + path + ": the file name must end in .exr or .png");
}

Imf::Compression MatteCompression(Imf::Compression input, bool exrHalf) {
    // The test uses the name "A" because the codec's effect can depend on the channel name. An
    // input's B44 is replaced by ZIP for half output, and PXR24 is replaced for float output,
    // while a codec that keeps the samples is passed through.
    return CompressionKeepsExact(input, exrHalf ? Imf::HALF : Imf::FLOAT, "A")
               ? input
               : Imf::ZIP_COMPRESSION;
}

void WriteImage(const std::string& path, refhost::Image& image, const OutputOptions& options) {
    const Imf::PixelType type = options.exrHalf ? Imf::HALF : Imf::FLOAT;
    // The file name alone decides the format. For PNG the EXR settings, exrHalf included, have no
    // effect.
    if (OutputFormatOf(path, "output") == OutputFormat::Png) {
        WritePng(path, image, options.pngBits);
    } else if (image.depth() == 32 && !options.exrHalf) {
        // Avoids a second buffer of 16 bytes a pixel, about 33 MB at 1920 x 1080, at the price of
        // leaving the image premultiplied. The other EXR branches work from a copy and leave it as
        // it was.
        WriteExrInPlace(path, image, options);
    } else if (options.exrHalf) {
        // The library converts samples when it reads, not when it writes: half is stored from
        // a copy in half.
        WriteExrCopy<half>(path, image, type, options);
    } else {
        // Reached by 8-bit and 16-bit worlds written as float, whose integer pixels have to be
        // scaled to 0..1 in a copy.
        WriteExrCopy<float>(path, image, type, options);
    }
}

} // namespace layerio
