#include "layerio/exr_io.h"

#include <IexBaseExc.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "layerio/atomic_file.h"
#include "layerio/exr_chunk_check.h"
#include "layerio/exr_header_check.h"
#include "layerio/file_error.h"
#include "layerio/frame_memory.h"
#include "layerio/output_stream.h"
#include "layerio/parallel_rows.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

size_t SampleBytes(Imf::PixelType type) {
    return type == Imf::HALF ? 2 : 4;
}

// The library's messages, which may quote names and values from the file: escaped and cut.
std::string Reason(const std::exception& e) {
    return ShownText(e.what(), 2 * MaxShownBytes);
}

// The library's output stream over ours. A failed write or seek is kept by the stream, and WriteExr
// reports it once the library is done; it is not thrown, since leaving the library's threaded
// writer by an exception part-way races with its compression threads (the thread sanitizer shows
// it). After a failure every write is dropped, so the rest costs only the compression.
class ExrOutputStream : public Imf::OStream {
public:
    ExrOutputStream(OutputStream& stream, const std::string& name)
        : Imf::OStream(name.c_str()), stream_(stream) {}
    void write(const char c[], int n) override {
        if (n > 0) {
            stream_.write(c, size_t(n));
        }
    }
    uint64_t tellp() override { return stream_.tell(); }
    void seekp(uint64_t position) override { stream_.seek(position); }

private:
    OutputStream& stream_;
};

} // namespace

namespace {

// The threads each file object is given (numThreads of the library's file classes).
std::atomic<int> gThreadsPerFile{0}; // 0: the whole pool

int ThreadsPerFile() {
    const int share = gThreadsPerFile;
    return share > 0 ? share : Imf::globalThreadCount();
}

// A band read at once holds at least this many chunks (and two for each thread of the file).
constexpr int64_t MinChunksPerBand = 16;

} // namespace

void EnableThreadedExrIo() {
    StartWorkerThreads();
}

void ShareExrThreads(int concurrentFiles) {
    gThreadsPerFile = std::max(1, WorkerThreads() / std::max(1, concurrentFiles));
}

ExrInput::ExrInput(const std::string& path) : path_(path) {
    // Before anything opens it: a FIFO without a writer would block the open, a device or a
    // folder is no file of layers.
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) {
        throw FileError(path + ": cannot open: " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileError(path + ": not a regular file");
    }
    {
        // A clearer message than the library's for the two commonest faults.
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            throw FileError(path + ": cannot open: " + std::strerror(errno));
        }
        char magic[4] = {};
        probe.read(magic, 4);
        if (probe.gcount() != 4 || std::memcmp(magic, "\x76\x2f\x31\x01", 4) != 0) {
            throw FileError(path + ": not an OpenEXR file");
        }
    }
    const ExrHeaderLayout layout = CheckExrHeaders(path);
    EnableThreadedExrIo();
    try {
        file_ = std::make_unique<Imf::MultiPartInputFile>(path.c_str(), ThreadsPerFile());
    } catch (const std::exception& e) {
        throw FileError(path + ": not a readable OpenEXR file (" + Reason(e) + ")");
    }
    for (int part = 0; part < file_->parts(); ++part) {
        const Imf::Header& header = file_->header(part);
        if (header.hasType() && Imf::isDeepData(header.type())) {
            throw FileError(path + ": part " + std::to_string(part) +
                            " holds deep data, which zarnith-host does not read");
        }
        for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
            if (it.channel().xSampling != 1 || it.channel().ySampling != 1) {
                throw FileError(path + ": channel " + ShownText(it.name()) +
                                " is subsampled, which zarnith-host does not read");
            }
            if (find(it.name()) == nullptr) {
                channels_.push_back({it.name(), part, it.channel().type});
            }
        }
    }
    std::vector<ExrPartLayout> parts;
    for (int part = 0; part < file_->parts(); ++part) {
        const Imf::Header& header = file_->header(part);
        const Imath::Box2i& w = header.dataWindow();
        ExrPartLayout l;
        l.compression = int(header.compression());
        l.minX = w.min.x;
        l.minY = w.min.y;
        l.maxX = w.max.x;
        l.maxY = w.max.y;
        // The entries of its offset table, as the header check counted them.
        l.chunks = layout.partChunks[size_t(part)];
        for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
            const Imf::PixelType type = it.channel().type;
            l.pixelBytes += int64_t(SampleBytes(type));
            l.pxr24Bytes += type == Imf::FLOAT ? 3 : int64_t(SampleBytes(type));
            l.channels.emplace_back(it.name(), int(type));
        }
        if (header.hasTileDescription()) {
            const Imf::TileDescription& t = header.tileDescription();
            l.tiled = true;
            l.tileX = t.xSize;
            l.tileY = t.ySize;
            l.levelMode = int(t.mode);
            l.roundUp = t.roundingMode == Imf::ROUND_UP;
        }
        parts.push_back(l);
    }
    chunks_ = std::make_unique<ExrChunkCheck>(path, layout.headerBytes,
                                              Imf::isMultiPart(file_->version()), std::move(parts));
}

ExrInput::~ExrInput() = default;

const ExrChannel* ExrInput::find(const std::string& name) const {
    for (const ExrChannel& c : channels_) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

Imath::Box2i ExrInput::dataWindow(int part) const {
    return file_->header(part).dataWindow();
}

Imath::Box2i ExrInput::displayWindow(int part) const {
    return file_->header(part).displayWindow();
}

Imf::Compression ExrInput::compression(int part) const {
    return file_->header(part).compression();
}

int ExrInput::parts() const {
    return file_->parts();
}

const Imf::Header& ExrInput::header(int part) const {
    return file_->header(part);
}

void ExrInput::checkChunks(int part) const {
    chunks_->checkDeclared(part);
    const Imath::Box2i w = dataWindow(part);
    chunks_->checkDecompressed(part, w.min.y, w.max.y);
}

void ExrInput::read(int part, const Imath::Box2i& window,
                    const std::vector<ExrSlice>& slices) const {
    const Imath::Box2i data = dataWindow(part);
    const Imath::Box2i overlap(
        Imath::V2i(std::max(window.min.x, data.min.x), std::max(window.min.y, data.min.y)),
        Imath::V2i(std::min(window.max.x, data.max.x), std::min(window.max.y, data.max.y)));
    if (slices.empty() || overlap.isEmpty()) {
        return;
    }
    chunks_->checkDeclared(part);
    chunks_->checkDecompressed(part, overlap.min.y, overlap.max.y);
    // The library fills whole rows of the part's data window. When that is the caller's window
    // the samples go straight into the caller's buffers; otherwise through a buffer of a band's
    // rows, from which the overlap is copied.
    const bool direct = data == window;
    // Bands of whole chunks (rows of tiles), enough of them for every thread the file has.
    const int64_t chunkLines = chunks_->linesPerChunk(part);
    const int64_t bandLines =
        chunkLines * std::max<int64_t>(MinChunksPerBand, 2 * int64_t(ThreadsPerFile()));
    std::vector<std::vector<char>> staging(direct ? 0 : slices.size());
    Imf::InputPart input = [&] {
        try {
            return Imf::InputPart(*file_, part);
        } catch (const std::exception& e) {
            throw FileError(path_ + ": damaged or incomplete pixel data (" + Reason(e) + ")");
        }
    }();
    for (int64_t y0 = overlap.min.y; y0 <= overlap.max.y;) {
        // To the end of the band that holds y0, counted from the data window's first line.
        const int64_t bandEnd = data.min.y + ((y0 - data.min.y) / bandLines + 1) * bandLines - 1;
        const int64_t y1 = std::min<int64_t>(bandEnd, overlap.max.y);
        readBand(input, int32_t(y0), int32_t(y1), window, overlap, slices, staging);
        y0 = y1 + 1;
    }
}

void ExrInput::readBand(Imf::InputPart& input, int32_t y0, int32_t y1, const Imath::Box2i& window,
                        const Imath::Box2i& overlap, const std::vector<ExrSlice>& slices,
                        std::vector<std::vector<char>>& staging) const {
    const Imath::Box2i data = input.header().dataWindow();
    const bool direct = staging.empty();
    const int64_t dataWidth = int64_t(data.max.x) - data.min.x + 1;
    const int64_t rows = int64_t(y1) - y0 + 1;
    Imf::FrameBuffer frameBuffer;
    for (size_t i = 0; i < slices.size(); ++i) {
        const ExrSlice& s = slices[i];
        if (direct) {
            frameBuffer.insert(s.name, Imf::Slice::Make(s.type, s.base, window.min,
                                                        int64_t(window.max.x) - window.min.x + 1,
                                                        int64_t(window.max.y) - window.min.y + 1,
                                                        s.xStride, s.yStride));
        } else {
            const size_t bytes = SampleBytes(s.type);
            staging[i].assign(size_t(dataWidth * rows) * bytes, 0);
            frameBuffer.insert(s.name, Imf::Slice::Make(s.type, staging[i].data(),
                                                        Imath::V2i(data.min.x, y0), dataWidth, rows,
                                                        bytes, size_t(dataWidth) * bytes));
        }
    }
    try {
        input.setFrameBuffer(frameBuffer);
        input.readPixels(y0, y1);
    } catch (const std::exception& e) {
        ThrowIfOutOfMemory(e);
        throw FileError(path_ + ": damaged or incomplete pixel data (" + Reason(e) + ")");
    }
    if (direct) {
        return;
    }
    for (size_t i = 0; i < slices.size(); ++i) {
        const ExrSlice& s = slices[i];
        const size_t bytes = SampleBytes(s.type);
        for (int y = y0; y <= y1; ++y) {
            const char* from =
                staging[i].data() +
                (size_t(y - y0) * size_t(dataWidth) + size_t(overlap.min.x - data.min.x)) * bytes;
            char* to = s.base + size_t(y - window.min.y) * s.yStride +
                       size_t(overlap.min.x - window.min.x) * s.xStride;
            for (int x = overlap.min.x; x <= overlap.max.x; ++x) {
                std::memcpy(to, from, bytes);
                from += bytes;
                to += s.xStride;
            }
        }
    }
}

void WriteExr(const std::string& path, const ExrWindows& windows,
              const std::vector<ExrSlice>& slices, Imf::Compression compression,
              const std::vector<std::pair<std::string, std::string>>& attributes) {
    EnableThreadedExrIo();
    AtomicFile file(path);
    OutputStream stream(file.tempPath(), path);
    try {
        Imf::Header header(windows.display, windows.data);
        header.compression() = compression;
        for (const auto& [name, value] : attributes) {
            header.insert(name, Imf::StringAttribute(value));
        }
        Imf::FrameBuffer frameBuffer;
        const Imath::Box2i& w = windows.data;
        for (const ExrSlice& s : slices) {
            header.channels().insert(s.name, Imf::Channel(s.type));
            frameBuffer.insert(
                s.name, Imf::Slice::Make(s.type, s.base, w.min, int64_t(w.max.x) - w.min.x + 1,
                                         int64_t(w.max.y) - w.min.y + 1, s.xStride, s.yStride));
        }
        {
            ExrOutputStream exrStream(stream, path);
            // The library writes the offset table when the file object is destroyed (where it
            // would drop any error): the stream is checked only after that.
            Imf::OutputFile out(exrStream, header, ThreadsPerFile());
            out.setFrameBuffer(frameBuffer);
            out.writePixels(w.max.y - w.min.y + 1);
        }
        stream.finish();
    } catch (const FileError&) {
        throw;
    } catch (const std::exception& e) {
        if (stream.failed()) {
            throw FileError(stream.failure());
        }
        ThrowIfOutOfMemory(e);
        throw FileError(path + ": cannot write OpenEXR file (" + Reason(e) + ")");
    }
    file.commit();
}

} // namespace layerio
