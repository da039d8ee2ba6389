// OpenEXR files through the OpenEXR library (its threaded reading and writing): the channels of
// every part of a file, reading chosen channels into the caller's buffers, and writing.
#pragma once

#include <ImathBox.h>
#include <ImfCompression.h>
#include <ImfForward.h>
#include <ImfPixelType.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace layerio {

class ExrChunkCheck;

// One channel of a file.
struct ExrChannel {
    std::string name;
    int part = 0;
    Imf::PixelType type = Imf::FLOAT;
};

// A caller's buffer for one channel: the sample of pixel (x, y) of the read or written window
// lies at base + (x - window.min.x) * xStride + (y - window.min.y) * yStride.
struct ExrSlice {
    std::string name;
    Imf::PixelType type = Imf::FLOAT; // the type in the buffer (the library converts)
    char* base = nullptr;
    size_t xStride = 0;
    size_t yStride = 0;
};

class ExrInput {
public:
    // Opens the file and reads its headers. Throws FileError naming the file when it cannot be
    // read, is not a regular file (checked before it is opened), is no OpenEXR file, or holds
    // deep or subsampled data.
    explicit ExrInput(const std::string& path);
    ~ExrInput();
    ExrInput(const ExrInput&) = delete;
    ExrInput& operator=(const ExrInput&) = delete;

    const std::string& path() const { return path_; }
    // Every channel of every part, parts in file order, each part's channels by name. A name
    // that an earlier part already has is left out.
    const std::vector<ExrChannel>& channels() const { return channels_; }
    const ExrChannel* find(const std::string& name) const;
    Imath::Box2i dataWindow(int part) const;
    Imath::Box2i displayWindow(int part) const;
    Imf::Compression compression(int part) const;
    int parts() const;
    // The header of a part, for its attributes.
    const Imf::Header& header(int part) const;

    // Checks the chunks of `part` (exr_chunk_check.h): the sizes they declare against their
    // lines, then what each tells without decoding its pixels, so that a file whose pixels
    // cannot be whole is refused before memory is set aside for them. Throws FileError naming
    // the file as damaged.
    void checkChunks(int part) const;
    // Reads the named channels of `part` over `window` into the slices, once the chunks that
    // hold them are checked (their declared sizes, and what exr_chunk_check.h can tell of each
    // without decoding its pixels). The library then decodes them band by band, a few chunks
    // for each of its threads at a time (rows of tiles for a tiled part), so that a fault only
    // its decoding finds is refused before the next band: the caller's buffers, where their
    // memory is not yet touched, take pages only for the bands that were sound. Samples of the
    // window outside the part's data window are left as they are. Throws FileError naming the
    // file when the pixel data is damaged or cut short.
    void read(int part, const Imath::Box2i& window, const std::vector<ExrSlice>& slices) const;

private:
    // Lines y0 to y1 (within `overlap`, the part's data window within `window`) into the slices,
    // through `staging` (a buffer a slice) when the part's data window is not `window`, else
    // straight (`staging` empty).
    void readBand(Imf::InputPart& input, int32_t y0, int32_t y1, const Imath::Box2i& window,
                  const Imath::Box2i& overlap, const std::vector<ExrSlice>& slices,
                  std::vector<std::vector<char>>& staging) const;

    std::string path_;
    std::unique_ptr<Imf::MultiPartInputFile> file_;
    std::unique_ptr<ExrChunkCheck> chunks_;
    std::vector<ExrChannel> channels_;
};

// The two windows of a file's header.
struct ExrWindows {
    Imath::Box2i display;
    Imath::Box2i data;
};

// Writes one scanline part with the slices as its channels over `windows.data`, each stored as
// its slice's type (the library converts samples when it reads, never when it writes).
// Replaces `path` only when the whole file was written. Throws FileError naming the file.
// `attributes` are string attributes of the header, by name.
void WriteExr(const std::string& path, const ExrWindows& windows,
              const std::vector<ExrSlice>& slices, Imf::Compression compression,
              const std::vector<std::pair<std::string, std::string>>& attributes = {});

// Use the machine's cores for OpenEXR's reading and writing: the worker threads of
// parallel_rows.h, started once per process.
void EnableThreadedExrIo();

// When `concurrentFiles` files are read or written at once (a sequence rendered on that many
// threads), each file object takes its share of the cores instead of the whole pool: the library
// keeps two line buffers per thread it may use for a file (about 18 MB per file of a 1920 x 1080
// layer with 15 channels at 15 threads), so that a whole pool per file costs memory that does not
// make N frames at once any faster.
void ShareExrThreads(int concurrentFiles);

} // namespace layerio
