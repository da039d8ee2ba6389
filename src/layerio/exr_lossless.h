// Which of OpenEXR's compressions give every sample back exactly as it was written, by the
// channel's pixel type and (for DWA) its name: what a writer must know before it keeps a file's
// compression for data that must not change (a matte's alpha), and a reader before it trusts
// samples that must be exact (IDs).
#pragma once

#include <ImfCompression.h>
#include <ImfPixelType.h>
#include <string>
#include <string_view>

namespace layerio {

// Whether a channel of `type` named `channelName`, written with `compression` by this build's
// OpenEXR library, reads back bit for bit, whatever its samples:
// - none, RLE, ZIPS, ZIP and PIZ keep every type exactly;
// - PXR24 rounds FLOAT to 24 bits (HALF and UINT exact);
// - B44 and B44A encode HALF in 4 x 4 blocks (FLOAT and UINT are stored as they are);
// - DWAA and DWAB quantise HALF and FLOAT channels whose name, after its last '.', is exactly
//   R, G, B, Y, BY or RY (the library's rules when writing; case counts, so "r" is exact), and
//   keep every other channel (A by run lengths, the rest by zlib) and UINT exactly.
// A compression this table does not know counts as changing the samples.
bool CompressionKeepsExact(Imf::Compression compression, Imf::PixelType type,
                           std::string_view channelName);

// The compression's name as users know it ("ZIP", "B44A", "DWAB"), for messages.
std::string CompressionName(Imf::Compression compression);

} // namespace layerio
