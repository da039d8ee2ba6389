// What a frame will hold in memory, counted from its file's header before any of it is set aside,
// and the limit it is held to (--max-bytes): a small file can declare a large layer, and a layer
// of many channels (Cryptomatte ranks) costs far more a pixel than its colour.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "layerio/exr_io.h"
#include "layerio/id_source_plan.h"

namespace layerio {

// Bytes a pixel costs for its colour as the host holds it (32-bit float RGBA), while the file is
// read and after.
constexpr int64_t ColourBytesPerPixel = 16;
// Bytes a pixel costs beside its channels while the frame is rendered: the colour, and the
// rendered output beside it (the same).
constexpr int64_t HostBytesPerPixel = 32;
// Bytes a pixel costs for the selection's channels that a render serves in place of the
// layer's (an ID and a coverage channel), wherever IDs are read.
constexpr int64_t SelectionBytesPerPixel = 8;
// The program itself, its libraries and the plug-in, resident before any frame (about 11 MB).
constexpr int64_t ProgramBytes = int64_t(16) << 20;

// The estimate of a frame: its pixels, the channels read from its file, and the bytes.
struct FrameMemory {
    int64_t width = 0;
    int64_t height = 0;
    int channels = 0; // channels read from the file, colour included
    int ranks = 0;    // Cryptomatte ranks among them (each an ID and a coverage channel)
    int64_t bytes = 0;
};

// The bytes a frame of `width` x `height` pixels of `file` holds at its peak when read by `plan`
// with the colour of part `colourPart` (`colourChannels` of them), and rendered: the program
// (ProgramBytes) and the larger of two phases. While the file is read: per pixel the colour, each
// channel as read and as the host keeps it (an ID pass 4 + 2 or 1, coverage 4; a Cryptomatte
// layer's rank 0 at 8 and its channels, and every rank, when the plan reads them all, at 8 bytes
// a rank as if each covered every pixel, and a byte for their count); and once a frame the
// library's line buffers (two for each worker thread, each a chunk of every channel of each part
// read, decoded and as stored) and the band in which the ranks are read, twice. While it is
// rendered: per pixel the host's buffers (HostBytesPerPixel), the channels kept, the ranks and
// the selection's channels, and once the line buffers of the output as it is written. Measured
// against the peak resident memory of renders of 4096 x 4096 layers: from 2 % above it (RGBA) to 13
// % (ID passes, one Cryptomatte rank layer) and 3 % (40 ranks that all cover every pixel).
FrameMemory EstimateFrameMemory(const ExrInput& file, int colourPart, int colourChannels,
                                int64_t width, int64_t height, const IdSourcePlan& plan);

// The lines of one chunk of `part` (a tile's height where tiled), so that a band of rows can
// decode each chunk once.
int32_t LinesPerChunk(const ExrInput& file, int part);

// The memory the system can give without swapping (MemAvailable), or 0 when unknown.
int64_t AvailableMemory();
// The default of --max-bytes, fixed at its first call so that the frames of one run meet one
// limit: half the available memory, and at most half the process's address-space limit
// (RLIMIT_AS) where one is set, since the threads' stacks and allocator arenas reserve address
// space that holds little memory; 0 (no limit) when neither is known.
int64_t DefaultMaxFrameBytes();
// The limit a request holds a frame to: its maxBytes, else the default.
int64_t MaxFrameBytes(int64_t requested);

// A count of bytes for people: "7.53 GB", "512 MB", "900 bytes" (powers of 1000).
std::string BytesText(int64_t bytes);

// Throws FileError naming `path` when the frame needs more than `limit` (when it is above 0):
// the figure, the pixels and channels it comes from, and the flag.
void CheckFrameMemory(const std::string& path, const FrameMemory& frame, int64_t limit,
                      bool limitGiven);

// Throws std::bad_alloc when `e` says that memory ran out: a std::bad_alloc itself, or OpenEXR's
// report of one (its reading threads pass on only the message: "std::bad_alloc", "Failed to
// allocate memory ..."), so that running out of memory is never taken for a damaged file.
void ThrowIfOutOfMemory(const std::exception& e);

// The line for memory that ran out with `frame` (its estimate) in hand, naming `path`, the
// figure and the flag that refuses such frames before they are read.
std::string OutOfMemoryMessage(const std::string& path, const FrameMemory& frame);

} // namespace layerio
