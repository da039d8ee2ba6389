// A bounded check of an OpenEXR file's headers, made before the file reaches the OpenEXR library:
// that library allocates what a header declares (an attribute's size, a channel list, an offset
// table of one entry per chunk) before it reads it, so that a file of a few hundred bytes can cost
// gigabytes and seconds before it is refused. Here every declared size is held against what the
// file holds, reading the headers only, with memory bounded by the limits below.
//
// The layout checked (single- and multi-part, scanline and tiled): the magic number and version
// word (its flags: tiled single part, long names, deep data, multi-part), then each part's header:
// attributes of a name and a type name (null-terminated), a 4-byte little-endian size and that
// many bytes of value, closed by an empty name. Multi-part headers follow each other and end with
// an empty header. After them come the offset tables: 8 bytes for each chunk of each part (a part
// of scanlines has a chunk per 1 to 256 lines by its compression, a tiled part one per tile of
// each level; a multi-part header also states its chunkCount).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerio {

// The largest attribute value read, and the most parts: more are refused even where the file
// holds them.
constexpr int64_t MaxExrAttributeBytes = int64_t(16) << 20;
constexpr int64_t MaxExrParts = 1024;
// The most attributes a header may have: the library keeps each as an object of its own (about a
// kilobyte), so that 200,000 small ones in a 9 MB header would cost 190 MB.
constexpr int64_t MaxExrAttributes = 16384;

// Where a file's headers end, and the chunks their offset tables list (all parts together).
struct ExrHeaderLayout {
    int64_t headerBytes = 0;
    int64_t chunks = 0;
    std::vector<int64_t> partChunks; // by part: its offset table's entries
};

// Throws FileError naming the file when a header is cut short or malformed in its layout (a name
// longer than 255 bytes, a negative size, a channel list that runs past its attribute), or
// declares an attribute, channel list or offset table that cannot fit in the rest of the file or
// an attribute larger than MaxExrAttributeBytes, more than MaxExrAttributes in a header or more
// than MaxExrParts parts. Chunks are counted
// low where the header leaves a doubt (a compression or level mode this check does not know: the
// fewest chunks any has), so that no file the library could read is refused; what the check does
// not look at is left to the library. The layout returned is what the check found (the chunks where
// the header says enough to count).
ExrHeaderLayout CheckExrHeaders(const std::string& path);

} // namespace layerio
