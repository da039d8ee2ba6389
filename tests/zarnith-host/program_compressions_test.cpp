// Layers of every compression OpenEXR writes: a sound one is read exactly as OpenEXR itself
// decodes it, scanline and tiled (one level and mip-mapped), at a data window away from the
// origin, over many of the bands it is read in; one whose last chunk is damaged is refused by the
// chunk check, naming that chunk, before the layer is decoded.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>
#include <cstring>
#include <fstream>
#include <half.h>
#include <iterator>
#include <sched.h>

#include "support/program_support.h"

namespace program_test {
namespace {

struct Compression {
    const char* name;
    Imf::Compression code;
    int lines; // a scanline chunk's
};

const Compression Compressions[] = {
    {"none", Imf::NO_COMPRESSION, 1},    {"rle", Imf::RLE_COMPRESSION, 1},
    {"zips", Imf::ZIPS_COMPRESSION, 1},  {"zip", Imf::ZIP_COMPRESSION, 16},
    {"piz", Imf::PIZ_COMPRESSION, 32},   {"pxr24", Imf::PXR24_COMPRESSION, 16},
    {"b44", Imf::B44_COMPRESSION, 32},   {"b44a", Imf::B44A_COMPRESSION, 32},
    {"dwaa", Imf::DWAA_COMPRESSION, 32}, {"dwab", Imf::DWAB_COMPRESSION, 256},
};

// Colour of float and half channels (the lossy methods treat them apart), alpha 1 so that the
// colour reaches the output as read, and two channels beside it that DWA keeps by zlib. Every line
// differs, so that a band read at the wrong place shows; the values have few bits, so that every
// method shrinks its chunks (a chunk that does not shrink is stored as it stands, and no damage to
// it can be told).
const std::pair<const char*, Imf::PixelType> Channels[] = {
    {"A", Imf::HALF},  {"B", Imf::FLOAT},       {"G", Imf::HALF},
    {"R", Imf::FLOAT}, {"depth.Z", Imf::FLOAT}, {"other.r", Imf::HALF}};

float Sample(int channel, int x, int y) {
    switch (channel) {
    case 0:
        return 1.0f;
    case 1:
        return float((x * 7 + y * 3) % 61) / 64.0f;
    case 2:
        return float(y % 997) / 1024.0f;
    default:
        return float(x % 13) / 16.0f + float(y % 5) / 32.0f;
    }
}

// The samples of a window, a plane a channel, as the channel stores them, with a frame buffer
// over them.
struct Planes {
    std::vector<std::vector<char>> bytes;
    Imf::FrameBuffer frame;
};

void Fill(Planes& planes, const Imath::Box2i& w) {
    const size_t width = size_t(w.max.x - w.min.x + 1);
    const size_t height = size_t(w.max.y - w.min.y + 1);
    planes.bytes.assign(std::size(Channels), {});
    for (size_t c = 0; c < std::size(Channels); ++c) {
        const bool isHalf = Channels[c].second == Imf::HALF;
        const size_t size = isHalf ? 2 : 4;
        std::vector<char>& b = planes.bytes[c];
        b.resize(width * height * size);
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                const float v = Sample(int(c), int(x), int(y));
                char* at = b.data() + (y * width + x) * size;
                if (isHalf) {
                    const half h(v);
                    std::memcpy(at, &h, 2);
                } else {
                    std::memcpy(at, &v, 4);
                }
            }
        }
        planes.frame.insert(Channels[c].first,
                            Imf::Slice::Make(Channels[c].second, b.data(), w, size, size * width));
    }
}

enum class Layout { Scanline, Tiled, MipMapped };

const Imath::Box2i Window(Imath::V2i(-3, 11), Imath::V2i(-3 + 39, 11 + 4499));

void WriteLayer(const std::string& path, Imf::Compression compression, Layout layout) {
    Imf::Header header(Window, Window);
    header.compression() = compression;
    for (const auto& [name, type] : Channels) {
        header.channels().insert(name, Imf::Channel(type));
    }
    if (layout == Layout::Scanline) {
        Planes planes;
        Fill(planes, Window);
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(planes.frame);
        file.writePixels(Window.max.y - Window.min.y + 1);
        return;
    }
    header.setTileDescription(Imf::TileDescription(
        16, 16, layout == Layout::Tiled ? Imf::ONE_LEVEL : Imf::MIPMAP_LEVELS));
    Imf::TiledOutputFile file(path.c_str(), header);
    for (int level = 0; level < file.numLevels(); ++level) {
        Planes planes;
        Fill(planes, file.dataWindowForLevel(level));
        file.setFrameBuffer(planes.frame);
        file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
    }
}

// Runs zarnith-host on one CPU, so that it reads in bands of 16 chunks (rows of tiles) whatever
// the machine: a tall layer is read in many.
RunResult RunOnOneCpu(const std::vector<std::string>& args) {
    cpu_set_t was;
    CPU_ZERO(&was);
    EXPECT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &was)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    RunResult r = RunHost(args);
    EXPECT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
    return r;
}

TEST(Compressions, EveryLayerReadsAsOpenExrDecodesItInEveryLayout) {
    const std::pair<Layout, const char*> layouts[] = {
        {Layout::Scanline, "scanline"}, {Layout::Tiled, "tiled"}, {Layout::MipMapped, "mipmap"}};
    for (const Compression& c : Compressions) {
        for (const auto& [layout, layoutName] : layouts) {
            SCOPED_TRACE(std::string(c.name) + " " + layoutName);
            TempDir dir;
            const std::string in = dir.path("in.exr");
            WriteLayer(in, c.code, layout);
            // The same pixels as OpenEXR decodes them, stored losslessly.
            const ExrPlanes decoded = ReadExrPlanes(in);
            TestExr reference{
                decoded.width, decoded.height, decoded.dataWindow.min, {}, false, {}, {}};
            for (const auto& [name, values] : decoded.planes) {
                reference.channels.push_back({name, Imf::FLOAT, values, 0});
            }
            WriteTestExr(dir.path("reference.exr"), reference);
            // Without an ID channel the layer is written as it was read (exit status 3).
            const RunResult read =
                RunOnOneCpu({"render", in, "-o", dir.path("out.png"), "--png-bits", "16", "-q"});
            ASSERT_EQ(read.exitCode, 3) << read.err;
            const RunResult expected =
                RunHost({"render", dir.path("reference.exr"), "-o", dir.path("expected.png"),
                         "--png-bits", "16", "-q"});
            ASSERT_EQ(expected.exitCode, 3) << expected.err;
            const std::string out = ReadWhole(dir.path("out.png"));
            EXPECT_FALSE(out.empty());
            EXPECT_TRUE(out == ReadWhole(dir.path("expected.png")));
        }
    }
}

// An ID channel in a part of its own, whose data window is wider than the layer's and shifted
// down: it is read through a band's rows at a time, each band's overlap copied into place.
TEST(Compressions, APartOfAnotherWindowIsReadBandByBandIntoPlace) {
    TempDir dir;
    const int width = 8, height = 1000;
    const Imath::Box2i ids(Imath::V2i(-2, 3), Imath::V2i(9, 1010));
    TestExr exr{width, height, {0, 0}, {{1, ids}}, false, {}, {}};
    for (const char* c : {"R", "G", "B", "A"}) {
        exr.channels.push_back(
            {c, Imf::FLOAT, std::vector<float>(size_t(width * height), 1.0f), 0});
    }
    std::vector<float> values;
    for (int y = ids.min.y; y <= ids.max.y; ++y) {
        for (int x = ids.min.x; x <= ids.max.x; ++x) {
            values.push_back((x + y) % 3 == 0 ? 1.0f : 2.0f);
        }
    }
    exr.channels.push_back({"ObjectID", Imf::FLOAT, values, 1});
    WriteTestExr(dir.path("in.exr"), exr);
    const RunResult r =
        RunOnOneCpu({"render", dir.path("in.exr"), "-o", dir.path("out.exr"), "--id", "1", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ExrPlanes out = ReadExrPlanes(dir.path("out.exr"));
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Lines above the ID part hold no ID.
            const float want = y >= ids.min.y && (x + y) % 3 == 0 ? 1.0f : 0.0f;
            wrong += out.at("A", x, y) != want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The file at `path` with its last chunk's bytes set to zero from `from` (a fraction of them) on.
void DamageLastChunk(const std::string& path, int chunks, double from) {
    std::string file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t at = 8;
    while (file[at] != 0) {
        at += std::strlen(&file[at]) + 1;
        at += std::strlen(&file[at]) + 1;
        int32_t size = 0;
        std::memcpy(&size, &file[at], 4);
        at += 4 + size_t(size);
    }
    uint64_t last = 0;
    std::memcpy(&last, &file[at + 1 + 8 * size_t(chunks - 1)], 8);
    int32_t packed = 0;
    std::memcpy(&packed, &file[last + 4], 4);
    const size_t begin = size_t(double(packed) * from);
    std::memset(&file[last + 8 + begin], 0, size_t(packed) - begin);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(file.data(), std::streamsize(file.size()));
}

TEST(Compressions, ALastChunkThatCannotDecodeIsRefusedByName) {
    for (const Compression& c : Compressions) {
        // Chunks that are pixels as they stand (none, B44) cannot be told damaged.
        if (c.code == Imf::NO_COMPRESSION || c.code == Imf::B44_COMPRESSION ||
            c.code == Imf::B44A_COMPRESSION) {
            continue;
        }
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.path("in.exr");
        WriteLayer(in, c.code, Layout::Scanline);
        const int height = Window.max.y - Window.min.y + 1;
        const int chunks = (height + c.lines - 1) / c.lines;
        // PIZ's Huffman code reads zeros as values: the whole chunk, its bitmap's range too.
        DamageLastChunk(in, chunks, c.code == Imf::PIZ_COMPRESSION ? 0.0 : 0.5);
        const RunResult r = RunHost({"render", in, "-o", dir.path("out.png"), "-q"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const int first = Window.min.y + (chunks - 1) * c.lines;
        const std::string chunk =
            c.lines == 1 ? "line " + std::to_string(first)
                         : "lines " + std::to_string(first) + " to " + std::to_string(Window.max.y);
        EXPECT_NE(r.err.find(in + ": damaged or incomplete pixel data (" + chunk + ": "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"in.exr"});
    }
}

} // namespace
} // namespace program_test
