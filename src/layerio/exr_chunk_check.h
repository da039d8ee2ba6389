// A check of an OpenEXR file's pixel chunks, made before the OpenEXR library decodes them: that
// library takes a chunk's declared size and what its decompression yields as they come, and a
// chunk that holds fewer bytes than its lines leaves the rest of them as whatever memory its
// buffers held (a 29 KB file of 16384 x 16384 pixels decodes for seconds into gigabytes). Here
// each chunk is held against the pixels it must hold, first by its declared size alone, then by
// what it decompresses to.
//
// The layout read: after the headers (exr_header_check.h), one offset table per part of 8 bytes a
// chunk (a part's chunkCount, or the chunks its header gives, as exr_header_check.h counts them),
// then the chunks: in a multi-part file a part number first, then the first line's y (a tile's x,
// y, level x and level y), the packed size and that many bytes. Where an offset lies outside the
// file, the chunks are found as the library finds them then: one after the other from the end of
// the tables.
//
// What is checked, for every compression OpenEXR 3.1 knows: the chunk at each offset holds what
// its place gives it (the lines of a scanline chunk; for a tile, one of the part's tiles, which its
// header names), within the file; uncompressed, its size is that of its pixels exactly;
// compressed, it is stored as it is when it has their size, and otherwise is never larger (every
// writer stores a chunk as it is when compressing would not shrink it). Then what its method lets
// be checked without decoding its pixels, before the library decodes any of them:
// - RLE, ZIPS, ZIP: the chunk could decompress to its pixels' size at the method's highest ratio
//   (RLE 64, zlib 1032), and does decompress to exactly that size;
// - PXR24: its zlib stream the same, against the bytes PXR24 keeps of its pixels (2 a half, 3 a
//   float, 4 an unsigned sample);
// - PIZ: its bitmap's range and its Huffman code, decoded (with the library's own decoder) to
//   exactly the 16-bit words of its pixels;
// - DWAA, DWAB: the sizes its own header declares, within the chunk and exactly what its channels
//   need by the scheme its channel rules give each (the bytes of the channels kept by zlib and by
//   RLE, a DC value for each 8 x 8 block of a DCT channel, at most 63 AC values), and each of its
//   sections decoded to exactly its declared size (the zlib streams of the channels it keeps
//   losslessly, of the DCT's DC values and of its RLE data, which is run-length decoded too, and
//   the Huffman or zlib code of the DCT's AC values);
// - B44, B44A: the sizes alone.
// Whatever a method cannot show without decoding (the wavelet of PIZ, the DCT of DWA) is left to
// the library, which reads a layer band by band (exr_io.h), so that such a fault is refused before
// the next band is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace layerio {

// What the check needs of a part, from its header.
struct ExrPartLayout {
    int compression = 0; // OpenEXR's code
    int64_t chunks = 0;  // entries of its offset table
    int32_t minX = 0;    // its data window
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
    int64_t pixelBytes = 0; // one pixel of every channel, as stored
    int64_t pxr24Bytes = 0; // the same as PXR24 packs it before its zlib stream
    // Its channels in the file's order: name and OpenEXR's pixel type (DWA shares them out by
    // name among its schemes).
    std::vector<std::pair<std::string, int>> channels;
    bool tiled = false;
    int64_t tileX = 0; // the tile description: size, level mode (0 one level, 1 mip-map, 2
    int64_t tileY = 0; // rip-map) and rounding of level sizes
    int levelMode = 0;
    bool roundUp = false;
};

class ExrChunkCheck {
public:
    // `tablesAt`: where the offset tables begin (the headers' end); `multiPart`: the chunks hold
    // a part number. Reads nothing yet.
    ExrChunkCheck(std::string path, int64_t tablesAt, bool multiPart,
                  std::vector<ExrPartLayout> parts);
    ~ExrChunkCheck();
    ExrChunkCheck(const ExrChunkCheck&) = delete;
    ExrChunkCheck& operator=(const ExrChunkCheck&) = delete;

    // Checks the declared sizes of every chunk of `part` (once; reading chunk headers only).
    // Throws FileError naming the file as damaged pixel data.
    void checkDeclared(int part);
    // Checks, after checkDeclared, that the compressed chunks of `part` that hold lines y0 to y1
    // of its full-resolution image decompress to their pixels' size (on the machine's cores).
    // Throws as checkDeclared.
    void checkDecompressed(int part, int32_t y0, int32_t y1);
    // The lines a chunk of `part` holds (a row of tiles: the tile height).
    int linesPerChunk(int part) const;

private:
    struct Chunk {
        int64_t data = 0;   // where its packed bytes begin
        int64_t packed = 0; // their count
        int64_t raw = 0;    // the bytes of its pixels
        int64_t width = 0;  // its pixels: a line's and the lines
        int64_t lines = 0;
        // The lines of the full-resolution image it holds (none for a tile of another level).
        int32_t firstLine = 0;
        int32_t lastLine = -1;
        std::string name; // "line 5", "lines 0 to 15", "tile (1, 2) of level (0, 0)"
        bool verified = false;
    };
    struct Part {
        bool declaredChecked = false;
        std::vector<Chunk> chunks;
    };
    std::vector<int64_t> offsets(int part);
    void findChunksInOrder();
    // The chunk at `at` as its header and its place give it (y: the first line its place in the
    // table gives it), its sizes checked.
    Chunk readScanlineChunk(int part, int64_t at, int32_t y) const;
    Chunk readTileChunk(int part, int64_t at) const;
    void checkSizes(int part, const Chunk& c) const;
    [[noreturn]] void damaged(int part, const std::string& chunk, const std::string& what) const;

    std::string path_;
    int64_t tablesAt_;
    bool multiPart_;
    std::vector<ExrPartLayout> layouts_;
    std::vector<Part> parts_;
    int fd_ = -1;
    int64_t size_ = 0;
    // Offsets found by walking the chunks in order, once any was needed: by part and chunk for
    // scanline parts, and every chunk found for tiled ones.
    std::vector<std::vector<int64_t>> walked_;
    std::vector<std::vector<int64_t>> walkedTiles_;
    bool walkedDone_ = false;
};

} // namespace layerio
