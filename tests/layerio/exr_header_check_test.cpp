// The header check before the EXR library, on files that the library itself wrote: every layout
// (scanline compressions of 1 to 256 lines a chunk, tiles of one level, mip-maps and rip-maps
// rounded down and up, several parts, long names; attributes of every type) passes, the chunks it
// counts are exactly those of the file's offset tables, the chunk check then finds every
// part's chunks whole and the library reads them, and the file cut one byte into its
// tables is refused.
#include <gtest/gtest.h>

#include <ImfBoxAttribute.h>
#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfDeepImageStateAttribute.h>
#include <ImfDoubleAttribute.h>
#include <ImfEnvmapAttribute.h>
#include <ImfFloatVectorAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfKeyCodeAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfPreviewImageAttribute.h>
#include <ImfRationalAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfStringVectorAttribute.h>
#include <ImfTileDescription.h>
#include <ImfTiledOutputPart.h>
#include <ImfTimeCodeAttribute.h>
#include <ImfVecAttribute.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "layerio/exr_header_check.h"
#include "layerio/exr_io.h"
#include "layerio/file_error.h"
#include "support/program_support.h"

namespace program_test {
namespace {

struct PartShape {
    Imf::Compression compression = Imf::NO_COMPRESSION;
    bool tiled = false;
    Imf::LevelMode levels = Imf::ONE_LEVEL;
    Imf::LevelRoundingMode rounding = Imf::ROUND_DOWN;
    std::string channel = "Y";
};

struct LayoutCase {
    const char* name;
    std::vector<PartShape> parts;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// Writes every part over a 37 x 21 window (tiles of 8 x 4), one float channel of zeros.
void WriteLayout(const std::string& path, const std::vector<PartShape>& parts) {
    const Imath::Box2i window(Imath::V2i(-3, 5), Imath::V2i(33, 25));
    const int width = 37, height = 21;
    std::vector<Imf::Header> headers;
    for (size_t p = 0; p < parts.size(); ++p) {
        Imf::Header h(window, window);
        h.compression() = parts[p].compression;
        h.setName("part" + std::to_string(p));
        h.setType(parts[p].tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        if (parts[p].tiled) {
            h.setTileDescription(Imf::TileDescription(8, 4, parts[p].levels, parts[p].rounding));
        }
        h.channels().insert(parts[p].channel, Imf::Channel(Imf::FLOAT));
        headers.push_back(h);
    }
    // Large enough for every level (a level is never larger than the full window).
    std::vector<float> zeros(size_t(width) * height, 0.0f);
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), int(headers.size()));
    for (size_t p = 0; p < parts.size(); ++p) {
        if (!parts[p].tiled) {
            Imf::OutputPart out(file, int(p));
            Imf::FrameBuffer fb;
            fb.insert(parts[p].channel, Imf::Slice::Make(Imf::FLOAT, zeros.data(), window,
                                                         sizeof(float), sizeof(float) * width));
            out.setFrameBuffer(fb);
            out.writePixels(height);
            continue;
        }
        Imf::TiledOutputPart out(file, int(p));
        for (int ly = 0; ly < out.numYLevels(); ++ly) {
            for (int lx = 0; lx < out.numXLevels(); ++lx) {
                if (parts[p].levels == Imf::MIPMAP_LEVELS && lx != ly) {
                    continue;
                }
                const Imath::Box2i level = out.dataWindowForLevel(lx, ly);
                Imf::FrameBuffer fb;
                fb.insert(parts[p].channel, Imf::Slice::Make(Imf::FLOAT, zeros.data(), level,
                                                             sizeof(float), sizeof(float) * width));
                out.setFrameBuffer(fb);
                out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
            }
        }
    }
}

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HeaderCheckLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderCheckLayouts, CountsTheChunksOfTheOffsetTablesExactly) {
    TempDir dir;
    const std::string path = dir.path("layout.exr");
    WriteLayout(path, GetParam().parts);

    const layerio::ExrHeaderLayout layout = layerio::CheckExrHeaders(path);
    // The tables begin where the headers end; the first chunk of the file lies right after them.
    const std::vector<char> bytes = ReadAll(path);
    ASSERT_GT(layout.chunks, 0);
    ASSERT_LE(layout.headerBytes + 8 * layout.chunks, int64_t(bytes.size()));
    uint64_t firstChunk = UINT64_MAX;
    for (int64_t i = 0; i < layout.chunks; ++i) {
        uint64_t offset = 0;
        std::memcpy(&offset, bytes.data() + layout.headerBytes + 8 * i, 8);
        firstChunk = std::min(firstChunk, offset);
    }
    EXPECT_EQ(firstChunk, uint64_t(layout.headerBytes + 8 * layout.chunks));

    // The chunk check that follows finds every chunk of every part whole (tiles of every level,
    // clipped at the levels' edges), and the library then reads them.
    {
        const layerio::ExrInput input(path);
        for (size_t p = 0; p < GetParam().parts.size(); ++p) {
            const Imath::Box2i window = input.dataWindow(int(p));
            std::vector<float> samples(37 * 21, 1.0f);
            EXPECT_NO_THROW(input.read(
                int(p), window,
                {{GetParam().parts[p].channel, Imf::FLOAT, reinterpret_cast<char*>(samples.data()),
                  sizeof(float), 37 * sizeof(float)}}))
                << "part " << p;
            EXPECT_EQ(samples, std::vector<float>(37 * 21, 0.0f)) << "part " << p;
        }
    }

    std::filesystem::resize_file(path, uint64_t(layout.headerBytes + 8 * layout.chunks - 1));
    try {
        layerio::CheckExrHeaders(path);
        ADD_FAILURE() << "a file cut inside its offset tables passed";
    } catch (const layerio::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("more than the file holds"), std::string::npos)
            << e.what();
    }
}

PartShape Scanline(Imf::Compression c) {
    PartShape s;
    s.compression = c;
    return s;
}

PartShape Tiled(Imf::LevelMode levels, Imf::LevelRoundingMode rounding) {
    PartShape s;
    s.tiled = true;
    s.levels = levels;
    s.rounding = rounding;
    s.compression = Imf::ZIP_COMPRESSION;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeaderCheckLayouts,
    ::testing::Values(
        LayoutCase{"none", {Scanline(Imf::NO_COMPRESSION)}},
        LayoutCase{"zip", {Scanline(Imf::ZIP_COMPRESSION)}},
        LayoutCase{"piz", {Scanline(Imf::PIZ_COMPRESSION)}},
        LayoutCase{"pxr24", {Scanline(Imf::PXR24_COMPRESSION)}},
        LayoutCase{"b44a", {Scanline(Imf::B44A_COMPRESSION)}},
        LayoutCase{"dwab", {Scanline(Imf::DWAB_COMPRESSION)}},
        LayoutCase{"tiles", {Tiled(Imf::ONE_LEVEL, Imf::ROUND_DOWN)}},
        LayoutCase{"mipmap_down", {Tiled(Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN)}},
        LayoutCase{"mipmap_up", {Tiled(Imf::MIPMAP_LEVELS, Imf::ROUND_UP)}},
        LayoutCase{"ripmap_down", {Tiled(Imf::RIPMAP_LEVELS, Imf::ROUND_DOWN)}},
        LayoutCase{"ripmap_up", {Tiled(Imf::RIPMAP_LEVELS, Imf::ROUND_UP)}},
        LayoutCase{"parts",
                   {Scanline(Imf::PIZ_COMPRESSION), Tiled(Imf::RIPMAP_LEVELS, Imf::ROUND_UP),
                    Scanline(Imf::RLE_COMPRESSION)}},
        LayoutCase{"long_names",
                   {PartShape{Imf::ZIPS_COMPRESSION, false, Imf::ONE_LEVEL, Imf::ROUND_DOWN,
                              "ViewLayer.a_channel_name_longer_than_thirty_one_bytes.R"}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

// Every attribute type the library writes, as it writes it: the check refuses none of them, and the
// library then opens the file.
TEST(HeaderCheck, AttributesOfEveryTypeTheLibraryWritesPass) {
    TempDir dir;
    const std::string path = dir.path("attributes.exr");
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(7, 3));
    Imf::Header h(window, window);
    h.channels().insert("Y", Imf::Channel(Imf::HALF));
    h.compression() = Imf::NO_COMPRESSION; // a chunk a line
    h.insert("chromaticities", Imf::ChromaticitiesAttribute(Imf::Chromaticities()));
    h.insert("timeCode", Imf::TimeCodeAttribute(Imf::TimeCode(1, 2, 3, 4)));
    h.insert("keyCode", Imf::KeyCodeAttribute(Imf::KeyCode()));
    h.insert("worldToCamera", Imf::M44fAttribute(Imath::M44f()));
    h.insert("m33d", Imf::M33dAttribute(Imath::M33d()));
    h.insert("views", Imf::StringVectorAttribute({"left", "right", ""}));
    h.insert("floats", Imf::FloatVectorAttribute({1.0f, 2.0f, 3.0f}));
    h.insert("framesPerSecond", Imf::RationalAttribute(Imf::Rational(24000, 1001)));
    h.insert("envmap", Imf::EnvmapAttribute(Imf::ENVMAP_LATLONG));
    h.insert("v3f", Imf::V3fAttribute(Imath::V3f(1, 2, 3)));
    h.insert("v2d", Imf::V2dAttribute(Imath::V2d(1, 2)));
    h.insert("double", Imf::DoubleAttribute(2.5));
    h.insert("box2f", Imf::Box2fAttribute(Imath::Box2f(Imath::V2f(0, 0), Imath::V2f(1, 1))));
    h.insert("deepImageState", Imf::DeepImageStateAttribute(Imf::DIS_TIDY));
    h.insert("owner", Imf::StringAttribute("a name longer than thirty-one bytes, and more"));
    h.setPreviewImage(Imf::PreviewImage(5, 3));
    {
        Imf::OutputFile out(path.c_str(), h);
        std::vector<half> zeros(8 * 4, half(0.0f));
        Imf::FrameBuffer fb;
        fb.insert(
            "Y", Imf::Slice::Make(Imf::HALF, zeros.data(), window, sizeof(half), sizeof(half) * 8));
        out.setFrameBuffer(fb);
        out.writePixels(4);
    }
    EXPECT_EQ(layerio::CheckExrHeaders(path).chunks, 4);
    EXPECT_NO_THROW(layerio::ExrInput input(path));
}

} // namespace
} // namespace program_test
