// Writes the layers bench/malformed_refusal_bench.py measures besides its own: for every
// compression OpenEXR writes, a sound RGBA layer of half floats (smooth ramps, as a render's
// colour) and the same file with its last chunk damaged: its bytes from the middle on set to zero
// (for PIZ, whose Huffman code reads zeros as values, every byte of it), which OpenEXR cannot
// decode, except where no reader can tell (none and B44, whose chunks are pixels or blocks as
// they stand, and so are these zeros). The compressed files are small (a megabyte or a few) and
// hold layers of gigabytes: what reading a damaged one costs before it is refused is the measure.
//
//     zarnith_damaged_layers FOLDER SIDE [COMPRESSION...]
//
// writes FOLDER/<compression>_sound.exr and FOLDER/<compression>_damaged.exr (SIDE x SIDE pixels)
// for the compressions named (none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab; all by
// default).
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <half.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Method {
    const char* name;
    Imf::Compression compression;
    int lines; // a chunk's
};

const Method Methods[] = {
    {"none", Imf::NO_COMPRESSION, 1},    {"rle", Imf::RLE_COMPRESSION, 1},
    {"zips", Imf::ZIPS_COMPRESSION, 1},  {"zip", Imf::ZIP_COMPRESSION, 16},
    {"piz", Imf::PIZ_COMPRESSION, 32},   {"pxr24", Imf::PXR24_COMPRESSION, 16},
    {"b44", Imf::B44_COMPRESSION, 32},   {"b44a", Imf::B44A_COMPRESSION, 32},
    {"dwaa", Imf::DWAA_COMPRESSION, 32}, {"dwab", Imf::DWAB_COMPRESSION, 256},
};

const char* const Channels[] = {"R", "G", "B", "A"};

void WriteLayer(const std::string& path, int side, Imf::Compression compression) {
    Imf::Header header(side, side);
    header.compression() = compression;
    for (const char* c : Channels) {
        header.channels().insert(c, Imf::Channel(Imf::HALF));
    }
    Imf::OutputFile file(path.c_str(), header);
    // A band of rows at a time: R rises across, G down, B and A are constant.
    const int band = 256;
    std::vector<half> rows(size_t(side) * band * 4);
    for (int y0 = 0; y0 < side; y0 += band) {
        const int n = std::min(band, side - y0);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < side; ++x) {
                half* p = &rows[(size_t(y) * size_t(side) + size_t(x)) * 4];
                p[0] = half(float(x) / float(side));
                p[1] = half(float(y0 + y) / float(side));
                p[2] = half(0.5f);
                p[3] = half(1.0f);
            }
        }
        Imf::FrameBuffer frame;
        char* base = reinterpret_cast<char*>(rows.data()) - size_t(y0) * size_t(side) * 8;
        for (int c = 0; c < 4; ++c) {
            frame.insert(Channels[c], Imf::Slice(Imf::HALF, base + 2 * c, 8, size_t(side) * 8));
        }
        file.setFrameBuffer(frame);
        file.writePixels(n);
    }
}

std::vector<char> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes with the last chunk's bytes set to zero (all, or from the middle): the header
// ends at the first empty attribute name, the offset table follows, a chunk is its first line,
// its size and its bytes.
std::vector<char> Damaged(std::vector<char> file, int chunks, bool whole) {
    size_t at = 8;
    while (file[at] != 0) {
        at += std::strlen(&file[at]) + 1; // name
        at += std::strlen(&file[at]) + 1; // type
        int32_t size = 0;
        std::memcpy(&size, &file[at], 4);
        at += 4 + size_t(size);
    }
    at += 1;
    uint64_t last = 0;
    std::memcpy(&last, &file[at + 8 * size_t(chunks - 1)], 8);
    int32_t packed = 0;
    std::memcpy(&packed, &file[last + 4], 4);
    const size_t data = last + 8;
    const size_t from = whole ? 0 : size_t(packed) / 2;
    std::memset(&file[data + from], 0, size_t(packed) - from);
    return file;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIDE [COMPRESSION...]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int side = std::atoi(argv[2]);
    const std::vector<std::string> chosen(argv + 3, argv + argc);
    Imf::setGlobalThreadCount(3);
    for (const Method& m : Methods) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), m.name) == chosen.end()) {
            continue;
        }
        const std::string sound = folder + "/" + m.name + "_sound.exr";
        WriteLayer(sound, side, m.compression);
        const std::vector<char> damaged = Damaged(ReadWhole(sound), (side + m.lines - 1) / m.lines,
                                                  m.compression == Imf::PIZ_COMPRESSION);
        std::ofstream(folder + "/" + m.name + "_damaged.exr", std::ios::binary)
            .write(damaged.data(), std::streamsize(damaged.size()));
    }
    return 0;
}
