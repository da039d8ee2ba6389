// The table of which compressions keep samples exact, held against what this build's OpenEXR
// library does: a channel of noise of every type and of names that DWA's rules tell apart is
// written with every compression and read back, and the table's answer must be whether every
// bit came back.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <cmath>
#include <cstring>
#include <half.h>
#include <random>
#include <vector>

#include "layerio/exr_lossless.h"

namespace {

constexpr int Width = 64, Height = 48; // whole blocks of B44 (4 x 4) and DWA (8 x 8)

size_t SampleBytes(Imf::PixelType type) {
    return type == Imf::HALF ? 2 : 4;
}

// Noise of `type`. UINT: random bits. HALF and FLOAT: a smooth shading with fine noise on it,
// every mantissa bit in play; smooth enough that a lossy coder gains from it (the library stores
// a chunk as it stands when compressing would not make it smaller, and pure noise would then
// come back exact from DWA).
std::vector<char> Noise(Imf::PixelType type, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> grain(-0.01f, 0.01f);
    std::vector<char> bytes(size_t(Width) * Height * SampleBytes(type));
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const size_t i = size_t(y) * Width + size_t(x);
            const float v = 0.5f + 0.4f * std::sin(0.2f * float(x)) * std::cos(0.15f * float(y)) +
                            grain(random);
            if (type == Imf::UINT) {
                const uint32_t u = random();
                std::memcpy(bytes.data() + 4 * i, &u, 4);
            } else if (type == Imf::HALF) {
                const uint16_t h = half(v).bits();
                std::memcpy(bytes.data() + 2 * i, &h, 2);
            } else {
                std::memcpy(bytes.data() + 4 * i, &v, 4);
            }
        }
    }
    return bytes;
}

// Writes the one channel with `compression` into memory and reads it back.
std::vector<char> RoundTrip(Imf::Compression compression, Imf::PixelType type,
                            const std::string& name, std::vector<char>& samples) {
    const Imath::Box2i window({0, 0}, {Width - 1, Height - 1});
    const size_t bytes = SampleBytes(type);
    Imf::StdOSStream written;
    {
        Imf::Header header(window, window);
        header.compression() = compression;
        header.channels().insert(name, Imf::Channel(type));
        Imf::FrameBuffer frame;
        frame.insert(name, Imf::Slice(type, samples.data(), bytes, bytes * Width));
        Imf::OutputFile out(written, header);
        out.setFrameBuffer(frame);
        out.writePixels(Height);
    }
    Imf::StdISStream reading;
    reading.str(written.str());
    Imf::InputFile in(reading);
    std::vector<char> back(samples.size());
    Imf::FrameBuffer frame;
    frame.insert(name, Imf::Slice(type, back.data(), bytes, bytes * Width));
    in.setFrameBuffer(frame);
    in.readPixels(0, Height - 1);
    return back;
}

TEST(CompressionKeepsExact, AnswersWhatTheLibraryGivesBackForEveryTypeAndName) {
    const Imf::Compression compressions[] = {
        Imf::NO_COMPRESSION,   Imf::RLE_COMPRESSION,   Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,
        Imf::PIZ_COMPRESSION,  Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION,  Imf::B44A_COMPRESSION,
        Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION};
    const Imf::PixelType types[] = {Imf::UINT, Imf::HALF, Imf::FLOAT};
    // DWA's lossy names, with and without a layer, beside names it keeps: alpha, other case,
    // a lossy name that is not the last part, IDs.
    const char* const names[] = {"R",
                                 "G",
                                 "B",
                                 "Y",
                                 "BY",
                                 "RY",
                                 "A",
                                 "r",
                                 "g",
                                 "b",
                                 "y",
                                 "ry",
                                 "a",
                                 "Z",
                                 "ObjectID",
                                 "ViewLayer.Combined.R",
                                 "ViewLayer.Combined.A",
                                 "R.X",
                                 "RGB",
                                 "ViewLayer.IndexOB.X"};
    uint32_t seed = 1;
    for (const Imf::Compression compression : compressions) {
        for (const Imf::PixelType type : types) {
            for (const char* name : names) {
                SCOPED_TRACE(layerio::CompressionName(compression) + " type " +
                             std::to_string(int(type)) + " " + name);
                std::vector<char> samples = Noise(type, seed++);
                const bool exact = RoundTrip(compression, type, name, samples) == samples;
                EXPECT_EQ(layerio::CompressionKeepsExact(compression, type, name), exact);
            }
        }
    }
}

TEST(CompressionKeepsExact, ACompressionItDoesNotKnowCountsAsChangingSamples) {
    EXPECT_FALSE(layerio::CompressionKeepsExact(Imf::NUM_COMPRESSION_METHODS, Imf::UINT, "A"));
}

} // namespace
