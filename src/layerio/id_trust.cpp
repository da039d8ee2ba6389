/*
 * Turns doubts about stored IDs into one-line refusals, an empty string meaning that no fault was
 * found. Two checks need only the channel's type and its part's compression, so they can run
 * before any pixel is read; the third scans decoded samples and so comes after the read. None of
 * them throws a refusal itself: the caller decides whether a line ends the load or becomes a
 * warning.
 */
#include "layerio/id_trust.h"

#include <cmath>
#include <cstdio>

#include "layerio/exr_lossless.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

const char* TypeName(Imf::PixelType type) {
    switch (type) {
    case Imf::HALF:
        return "16-bit half";
    case Imf::UINT:
        return "32-bit unsigned integers";
    default:
        return "32-bit float";
    }
}

// "channel X holds object IDs as 16-bit half under B44 compression"
std::string Storage(const ExrInput& file, const ExrChannel& channel, const std::string& what) {
    return file.path() + ": channel " + ShownText(channel.name) + " holds " + what + " as " +
           TypeName(channel.type) + " under " + CompressionName(file.compression(channel.part)) +
           " compression";
}

// What the compression does to the channel, for a compression that changes it.
std::string CompressionChange(Imf::Compression compression) {
    switch (compression) {
    case Imf::PXR24_COMPRESSION:
        return "PXR24 rounds 32-bit floats to 24 bits";
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
        return CompressionName(compression) + " encodes half samples in lossy 4 x 4 blocks";
    case Imf::DWAA_COMPRESSION:
    case Imf::DWAB_COMPRESSION:
        return CompressionName(compression) +
               " quantises channels named R, G, B, Y, BY or RY (upper case) as colour";
    default:
        return CompressionName(compression) + " does not keep every sample";
    }
}

constexpr const char* LosslessSetting =
    "set the renderer's EXR codec to a lossless one (ZIP, ZIPS, PIZ, RLE or none)";

} // namespace

std::string CryptomatteIdStorageFault(const ExrInput& file, const ExrChannel& channel) {
    const Imf::Compression compression = file.compression(channel.part);
    // The type is judged before the compression, so a half channel under a lossy codec is told
    // only about its type. Past this test the channel is 32-bit float.
    if (channel.type != Imf::FLOAT) {
        return Storage(file, channel, "Cryptomatte IDs") +
               ", which cannot hold 32-bit hashes exactly: set the renderer's Cryptomatte "
               "output to 32-bit float (full float)";
    }
    if (!CompressionKeepsExact(compression, channel.type, channel.name)) {
        return Storage(file, channel, "Cryptomatte IDs") + ", which changes them (" +
               CompressionChange(compression) + "): " + LosslessSetting;
    }
    return {};
}

std::string IndexPassStorageFault(const ExrInput& file, const ExrChannel& channel, AuxKind kind) {
    const Imf::Compression compression = file.compression(channel.part);
    // Only a half pass is refused for its codec. The channel's name goes into the test because
    // DWAA and DWAB choose their treatment by name.
    if (channel.type != Imf::HALF ||
        CompressionKeepsExact(compression, channel.type, channel.name)) {
        return {};
    }
    return Storage(file, channel, std::string(Info(kind).word) + " IDs") +
           ", which changes them (" + CompressionChange(compression) + "): " + LosslessSetting +
           ", or write the pass as 32-bit float";
}

std::string HalfIndexValuesFault(const ExrInput& file, const ExrChannel& channel, AuxKind kind,
                                 const float* values, int32_t width, int32_t height) {
    if (channel.type != Imf::HALF) {
        return {};
    }
    for (int32_t y = 0; y < height; ++y) {
        // Rows are packed without padding, and the index is widened first so that a large image
        // cannot overflow 32 bits.
        const float* row = values + size_t(y) * size_t(width);
        int32_t bad = -1;
        for (int32_t x = 0; x < width; ++x) {
            const float v = row[x];
            // A value that is no number, or infinite, is out of any ID's range (channel_mapping.h).
            if (std::isfinite(v) &&
                (std::fabs(v) > HalfWholeNumberLimit || v != std::nearbyint(v))) {
                bad = x;
                break;
            }
        }
        if (bad >= 0) {
            char value[32];
            // Six significant digits are enough for any whole number a half can hold, the largest
            // being 65504.
            std::snprintf(value, sizeof value, "%g", double(row[bad]));
            return Storage(file, channel, std::string(Info(kind).word) + " IDs") +
                   " and gives pixel (" + std::to_string(bad) + ", " + std::to_string(y) +
                   ") the ID " + value +
                   ", which half cannot hold exactly (whole numbers up to 2048): neighbouring IDs "
                   "may have merged; set the renderer's ID pass to 32-bit float";
        }
    }
    return {};
}

} // namespace layerio
