/*
 * Estimates the peak memory of one frame and holds it against a limit. The estimate keeps two sums
 * of bytes per pixel, one for reading and one for rendering, adds each phase's line buffers and
 * takes the larger total. The limit is the caller's figure or else a default worked out once per
 * process, where 0 means no limit. An allocation that fails all the same is told apart from other
 * errors and gets its own message.
 */
#include "layerio/frame_memory.h"

#include <ImfHeader.h>
#include <ImfTileDescription.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <new>
#include <sys/resource.h>

#include "layerio/cryptomatte_channels.h"
#include "layerio/file_error.h"
#include "layerio/parallel_rows.h"

namespace layerio {
namespace {

int64_t HostIdBytes(AuxKind kind) {
    return kind == AuxKind::Material ? 1 : 2;
}

int64_t StoredBytes(Imf::PixelType type) {
    return type == Imf::HALF ? 2 : 4;
}

} // namespace

int32_t LinesPerChunk(const ExrInput& file, int part) {
    const Imf::Header& header = file.header(part);
    if (header.hasTileDescription()) {
        // A chunk of a tiled part is a row of tiles; the floor of 1 keeps a zero tile height from
        // cancelling the buffer estimate.
        return int32_t(std::max(1u, header.tileDescription().ySize));
    }
    switch (header.compression()) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
        return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
        return 32;
    case Imf::DWAB_COMPRESSION:
        return 256;
    // One line per chunk is right for none, RLE and ZIPS; an unknown compression is counted the
    // same way, at the least.
    default:
        return 1;
    }
}

FrameMemory EstimateFrameMemory(const ExrInput& file, int colourPart, int colourChannels,
                                int64_t width, int64_t height, const IdSourcePlan& plan) {
    FrameMemory m;
    m.width = width;
    m.height = height;
    m.channels = colourChannels;
    // Per pixel while the file is read, and while the frame is rendered; and once a frame while
    // it is read.
    int64_t reading = ColourBytesPerPixel;
    int64_t rendering = HostBytesPerPixel;
    int64_t readingOnce = 0;
    // Keyed by part so that several channels from one part count its line buffers once; the value
    // is never looked at.
    std::map<int, bool> partsRead = {{colourPart, true}};
    const auto partOf = [&](const std::string& name) {
        if (const ExrChannel* c = file.find(name)) {
            partsRead[c->part] = true;
        }
    };
    for (const IdSourcePlan::FromFile& f : plan.fileChannels) {
        const int64_t kept = f.kind == AuxKind::Coverage ? 4 : HostIdBytes(f.kind);
        // A material ID adds 4 + 1 = 5 bytes to reading and 1 to rendering, coverage 4 to both.
        reading += f.kind == AuxKind::Coverage ? 4 : 4 + kept; // an ID pass is read as 32 bits
        rendering += kept;
        ++m.channels;
        partOf(f.channel);
    }
    for (const IdSourcePlan::FromCryptomatte& c : plan.cryptomatte) {
        const std::vector<CryptomatteRank>& ranks = c.source.ranks;
        const int64_t kept = HostIdBytes(c.kind) + (c.coverage ? 4 : 0);
        // Without everyRank only rank 0 is read, so the loop below needs at least one rank in the
        // source.
        const int64_t read = c.everyRank ? int64_t(ranks.size()) : 1;
        // Rank 0's ID and coverage as read; every rank as kept, at its most.
        const int64_t everyRank = c.everyRank ? 1 + 8 * read : 0;
        // With six ranks, everyRank is 1 + 8 * 6 = 49; a material source that keeps coverage has
        // kept = 5, so reading grows by 62 and rendering by 54.
        reading += 8 + kept + everyRank;
        rendering += kept + everyRank;
        if (c.everyRank) {
            readingOnce +=
                2 * CryptomatteChannels::BandBytesFor(file, c, int32_t(width), int32_t(height));
        }
        m.ranks += int(read);
        m.channels += int(2 * read);
        for (int64_t r = 0; r < read; ++r) {
            partOf(ranks[size_t(r)].id);
            partOf(ranks[size_t(r)].coverage);
        }
    }
    if (!plan.fileChannels.empty() || !plan.cryptomatte.empty()) {
        rendering += SelectionBytesPerPixel;
    }
    // The library's line buffers: two a worker thread, each a chunk of every channel of the part,
    // decoded and as stored (at most as large).
    for (const auto& [part, read] : partsRead) {
        int64_t pixelBytes = 0;
        for (const ExrChannel& c : file.channels()) {
            pixelBytes += c.part == part ? StoredBytes(c.type) : 0;
        }
        const Imath::Box2i w = file.dataWindow(part);
        const int64_t partWidth = int64_t(w.max.x) - w.min.x + 1;
        // The 64-bit thread count comes early so that the product is not formed in 32 bits. With 8
        // threads, 16 lines, 1920 pixels and 8 bytes a pixel it is 7,864,320 bytes.
        readingOnce +=
            2 * 2 * int64_t(WorkerThreads()) * LinesPerChunk(file, part) * partWidth * pixelBytes;
    }
    // The output's line buffers as it is written (float RGBA, in the input's compression).
    const int64_t renderingOnce =
        2 * 2 * int64_t(WorkerThreads()) * LinesPerChunk(file, colourPart) * width * 16;
    const int64_t pixels = width * height;
    // The phases count as following each other, so the larger one sets the peak, not their sum.
    m.bytes =
        ProgramBytes + std::max(reading * pixels + readingOnce, rendering * pixels + renderingOnce);
    return m;
}

// Returns 0 when the file or the entry cannot be read, which callers take as unknown. The loop
// expects a key, a number and a unit on each line; an entry without a unit throws the reading out
// of step and ends it.
int64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return kib * 1024;
        }
    }
    return 0;
}

int64_t DefaultMaxFrameBytes() {
    // Held for the life of the process, so the limit does not shrink as frames already loaded use
    // up memory.
    static const int64_t limit = [] {
        int64_t bytes = AvailableMemory() / 2;
        rlimit space = {};
        if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
            // The cap at INT64_MAX comes before the cast, since rlim_t is unsigned and a huge
            // value could turn negative.
            const int64_t half = int64_t(std::min<rlim_t>(space.rlim_cur, INT64_MAX) / 2);
            // Zero bytes here means unknown, not none, so it must not win the minimum. With 32 GB
            // available and an 8 GB ulimit the result is min(16, 4) = 4 GB.
            bytes = bytes > 0 ? std::min(bytes, half) : half;
        }
        return bytes;
    }();
    return limit;
}

int64_t MaxFrameBytes(int64_t requested) {
    return requested > 0 ? requested : DefaultMaxFrameBytes();
}

std::string BytesText(int64_t bytes) {
    const char* const units[] = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000) {
        return std::to_string(bytes) + " bytes";
    }
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // Units are steps of 1000 and stop at TB: 12,345,678 becomes 12.345678 after two divisions and
    // prints as "12.3 MB".
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10.0 ? "%.2f %s" : "%.1f %s", value, units[unit]);
    return text;
}

void CheckFrameMemory(const std::string& path, const FrameMemory& frame, int64_t limit,
                      bool limitGiven) {
    // A limit of 0, left when neither source gave a figure, lets every frame pass; a frame exactly
    // at the limit passes too.
    if (limit <= 0 || frame.bytes <= limit) {
        return;
    }
    const std::string ranks =
        frame.ranks > 1 ? " (" + std::to_string(frame.ranks) + " Cryptomatte ranks)" : "";
    throw FileError(path + ": a frame of " + std::to_string(frame.width) + " x " +
                    std::to_string(frame.height) + " pixels and " + std::to_string(frame.channels) +
                    " channels" + ranks + " needs about " + BytesText(frame.bytes) + " (" +
                    std::to_string(frame.bytes) + " bytes), more than --max-bytes " +
                    std::to_string(limit) + " (" + BytesText(limit) +
                    (limitGiven ? "" : ", the default: half the available memory or of ulimit -v") +
                    ")");
}

// Returns normally for any other error, so the caller must still throw its own. The text is
// searched as well as the type because a library may rethrow a failed allocation as its own
// exception, which would otherwise be reported as a damaged file.
void ThrowIfOutOfMemory(const std::exception& e) {
    const std::string what = e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
        what.find("std::bad_alloc") != std::string::npos ||
        what.find("Failed to allocate memory") != std::string::npos) {
        throw std::bad_alloc();
    }
}

std::string OutOfMemoryMessage(const std::string& path, const FrameMemory& frame) {
    std::string figure;
    // Without an estimate (0 bytes) the figures are left out and only the path and the advice
    // remain.
    if (frame.bytes > 0) {
        figure = ": a frame of " + std::to_string(frame.width) + " x " +
                 std::to_string(frame.height) + " pixels and " + std::to_string(frame.channels) +
                 " channels needs about " + BytesText(frame.bytes) + " (" +
                 std::to_string(frame.bytes) + " bytes)";
    }
    return path + ": memory ran out" + figure +
           ", more than the system could give (--max-bytes refuses such a frame before it is "
           "read)";
}

} // namespace layerio
