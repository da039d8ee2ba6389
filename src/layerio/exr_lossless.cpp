/*
 * Answers from fixed tables whether a channel survives a compression bit for bit, and puts a
 * compression into words for messages. The answer rests on compression and pixel type, and on the
 * channel's name only for DWA. Nothing is read from a file and no state is kept.
 */
#include "layerio/exr_lossless.h"

namespace layerio {
namespace {

// The names that DWA's writing rules send through its lossy DCT, matched against the part of
// the channel's name after its last '.'.
bool DwaQuantises(std::string_view channelName) {
    const size_t dot = channelName.rfind('.');
    // "diffuse.R" gives "R" and matches, "diffuse.r" does not; a name ending in '.' gives an empty
    // suffix, which matches nothing.
    const std::string_view suffix =
        dot == std::string_view::npos ? channelName : channelName.substr(dot + 1);
    for (const std::string_view lossy : {"R", "G", "B", "Y", "BY", "RY"}) {
        if (suffix == lossy) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CompressionKeepsExact(Imf::Compression compression, Imf::PixelType type,
                           std::string_view channelName) {
    switch (compression) {
    case Imf::NO_COMPRESSION:
    case Imf::RLE_COMPRESSION:
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION:
    case Imf::PIZ_COMPRESSION:
        return true;
    case Imf::PXR24_COMPRESSION:
        return type != Imf::FLOAT;
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
        return type != Imf::HALF;
    case Imf::DWAA_COMPRESSION:
    case Imf::DWAB_COMPRESSION:
        // UINT is settled before the name is looked at: a HALF "beauty.G" is inexact, a UINT
        // "beauty.G" exact.
        return type == Imf::UINT || !DwaQuantises(channelName);
    // An unlisted value errs towards lossy, so exactness is never promised without a case above.
    default:
        return false;
    }
}

std::string CompressionName(Imf::Compression compression) {
    switch (compression) {
    case Imf::NO_COMPRESSION:
        return "no";
    case Imf::RLE_COMPRESSION:
        return "RLE";
    case Imf::ZIPS_COMPRESSION:
        return "ZIPS";
    case Imf::ZIP_COMPRESSION:
        return "ZIP";
    case Imf::PIZ_COMPRESSION:
        return "PIZ";
    case Imf::PXR24_COMPRESSION:
        return "PXR24";
    case Imf::B44_COMPRESSION:
        return "B44";
    case Imf::B44A_COMPRESSION:
        return "B44A";
    case Imf::DWAA_COMPRESSION:
        return "DWAA";
    case Imf::DWAB_COMPRESSION:
        return "DWAB";
    default:
        return "compression " + std::to_string(int(compression));
    }
}

} // namespace layerio
