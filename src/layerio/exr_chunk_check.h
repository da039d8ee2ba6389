// A check of an OpenEXR file's pixel chunks, made before the OpenEXR library decodes them: that
// library takes a chunk's declared size and what its decompression yields as they come, and a
// chunk that holds fewer bytes than its lines leaves the rest of them as whatever memory its
// buffers held (a 29 KB file of 16384 x 16384 pixels decodes for seconds into gigabytes). Here
// each chunk of a scanline part is held against the lines it must hold, first by its declared size
// alone, then by what it decompresses to.
//
// The layout read: after the headers (exr_header_check.h), one offset table per part of 8 bytes a
// chunk (a part's chunkCount, or its lines divided by the lines a chunk of its compression holds),
// then the chunks: in a multi-part file a part number first, then the first line's y, the packed
// size and that many bytes. Where an offset lies outside the file, the chunks are found as the
// library finds them then: one after the other from the end of the tables.
//
// What is checked, for the compressions this check knows (none, RLE, ZIPS, ZIP; the other
// methods and tiled parts are left to the library): the chunk at each offset holds the lines its
// place in the table gives it, within the file; uncompressed, its size is that of its lines
// exactly; compressed, it is stored as it is when it has the lines' size, and otherwise is never
// larger, could decompress to their size at the method's highest ratio (RLE 64, zlib 1032), and
// does decompress to exactly their size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerio {

// What the check needs of a part, from its header.
struct ExrPartLayout {
    bool tiled = false;
    int compression = 0; // OpenEXR's code
    int64_t chunks = 0;  // entries of its offset table
    int32_t minY = 0;    // its data window's lines
    int32_t maxY = 0;
    int64_t lineBytes = 0; // one line of every channel, as stored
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
    // decompress to their lines' size (on the machine's cores). Throws as checkDeclared.
    void checkDecompressed(int part, int32_t y0, int32_t y1);

private:
    struct Chunk {
        int64_t data = 0;   // where its packed bytes begin
        int64_t packed = 0; // their count
        int64_t raw = 0;    // the bytes of its lines
        int32_t y = 0;
        bool verified = false;
    };
    struct Part {
        bool declaredChecked = false;
        std::vector<Chunk> chunks;
    };
    int linesPerChunk(int part) const;
    std::vector<int64_t> offsets(int part);
    void findChunksInOrder();
    [[noreturn]] void damaged(int part, int32_t y, const std::string& what) const;

    std::string path_;
    int64_t tablesAt_;
    bool multiPart_;
    std::vector<ExrPartLayout> layouts_;
    std::vector<Part> parts_;
    int fd_ = -1;
    int64_t size_ = 0;
    // Offsets found by walking the chunks in order, by part and chunk, once any was needed.
    std::vector<std::vector<int64_t>> walked_;
    bool walkedDone_ = false;
};

} // namespace layerio
