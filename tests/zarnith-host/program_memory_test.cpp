// zarnith-host's memory: what a frame will hold is counted from its file's channels before it is
// read, a frame beyond --max-bytes is refused with that figure, and memory that runs out all the
// same is said to have run out, never taken for a damaged file.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <half.h>
#include <regex>
#include <string>
#include <vector>

#include "layerio/cryptomatte_id.h"
#include "layerio/murmur_hash3.h"
#include "support/program_limits.h"
#include "support/program_support.h"

namespace program_test {
namespace {

// A layer of `rankLayers` Cryptomatte rank layers over `width` x `height` pixels: one object,
// named in the manifest, at every rank of every pixel with an equal share.
TestExr ManyRanks(int width, int height, int rankLayers) {
    const size_t count = size_t(width) * size_t(height);
    TestExr e;
    e.width = width;
    e.height = height;
    const std::vector<float> one(count, 1.0f);
    const std::vector<float> share(count, 1.0f / float(2 * rankLayers));
    const uint32_t bits = layerio::CryptomatteIdBitsOfName("thing");
    float idValue = 0.0f;
    std::memcpy(&idValue, &bits, sizeof idValue);
    const std::vector<float> id(count, idValue);
    e.channels = {{"R", Imf::HALF, one, 0},
                  {"G", Imf::HALF, one, 0},
                  {"B", Imf::HALF, one, 0},
                  {"A", Imf::HALF, one, 0}};
    for (int l = 0; l < rankLayers; ++l) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "CryptoObject%02d.", l);
        e.channels.push_back({std::string(prefix) + "R", Imf::FLOAT, id, 0});
        e.channels.push_back({std::string(prefix) + "G", Imf::FLOAT, share, 0});
        e.channels.push_back({std::string(prefix) + "B", Imf::FLOAT, id, 0});
        e.channels.push_back({std::string(prefix) + "A", Imf::FLOAT, share, 0});
    }
    const std::string key =
        "cryptomatte/" + layerio::HexId(layerio::MurmurHash3_32("CryptoObject")).substr(0, 7) + "/";
    e.attributes = {{key + "name", "CryptoObject"},
                    {key + "manifest", "{\"thing\":\"" + layerio::HexId(bits) + "\"}"}};
    return e;
}

TEST(FrameMemory, AFrameBeyondMaxBytesIsRefusedWithItsFigureAndOneWithinItRenders) {
    constexpr int Width = 64, Height = 32, RankLayers = 20;
    TempDir dir;
    const std::string in = dir.path("ranks.exr");
    const std::string out = dir.path("m.exr");
    WriteTestExr(in, ManyRanks(Width, Height, RankLayers));
    const auto render = [&](const std::string& maxBytes) {
        return RunHost({"render", in, "-o", out, "-q", "--name", "thing", "--coverage",
                        "--max-bytes", maxBytes});
    };

    RunResult r = render("1000");
    EXPECT_EQ(r.exitCode, 1);
    std::smatch m;
    const std::regex refusal("zarnith-host: " + in +
                             ": a frame of 64 x 32 pixels and 84 channels \\(40 Cryptomatte "
                             "ranks\\) needs about [0-9.]+ [kMG]B \\(([0-9]+) bytes\\), more "
                             "than --max-bytes 1000 \\(1.00 kB\\)\n");
    ASSERT_TRUE(std::regex_match(r.err, m, refusal)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    // At least the colour (16 bytes a pixel as the host holds it) and every rank's ID and
    // coverage (4 bytes each), as the file declares them.
    const int64_t needed = std::stoll(m[1]);
    EXPECT_GE(needed, int64_t(Width) * Height * (16 + 2 * RankLayers * 2 * 4));

    r = render(std::to_string(needed - 1));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string figure = std::to_string(needed) + " bytes)";
    EXPECT_NE(r.err.find(figure), std::string::npos) << r.err;
    r = render(std::to_string(needed));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The size suffixes: a large budget in G.
    std::filesystem::remove(out);
    r = render("64G");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(out));

    // The other commands that read a frame hold it to the same limit.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"names", in, "--max-bytes", "1000"},
          std::vector<std::string>{"pick", in, "--at", "1,1", "--max-bytes", "1000"}}) {
        r = RunHost(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.err.find("more than --max-bytes 1000 (1.00 kB)"), std::string::npos)
            << args[0] << ": " << r.err;
    }
}

// A sound RGBA layer of `side` x `side` pixels, every pixel the same: RLE makes it a small file,
// written from one row.
void WriteLargeFlatLayer(const std::string& path, int side) {
    Imf::Header header(side, side);
    header.compression() = Imf::RLE_COMPRESSION;
    std::vector<half> row(size_t(side) * 4, half(0.5f));
    Imf::FrameBuffer frame;
    const char* names[4] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::HALF));
        // A y stride of 0: every row is the same one.
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(row.data() + c),
                                          4 * sizeof(half), 0));
    }
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(frame);
    out.writePixels(side);
}

TEST(FrameMemory, MemoryThatRunsOutIsSaidSoWithTheFramesFigureNotTakenForDamage) {
    // 8192 x 8192 pixels under an address space of 1 GiB, on two CPUs: the colour alone takes
    // all of it.
    constexpr uint64_t Limit = uint64_t(1) << 30;
    // A sanitizer's runtime reserves its shadow memory first, which no such limit allows.
    const RunResult probe = RunHostWithAddressSpaceLimit({"info"}, Limit, 2);
    if (probe.exitCode != 0 && probe.err.find("Sanitizer") != std::string::npos) {
        GTEST_SKIP() << "the program cannot start under an address-space limit: " << probe.err;
    }
    TempDir dir;
    const std::string in = dir.path("flat.exr");
    const std::string out = dir.path("m.png");
    WriteLargeFlatLayer(in, 8192);
    const std::string frame = "zarnith-host: " + in +
                              ": a frame of 8192 x 8192 pixels and 4 channels needs about "
                              "[0-9.]+ GB \\(([0-9]+) bytes\\), more than ";
    const struct {
        const char* what;
        std::vector<std::string> flags;
        std::string message;
    } cases[] = {
        // Beyond what --max-bytes allows, the estimate runs into the limit it does not see.
        {"a --max-bytes above the limit",
         {"--max-bytes", "64G"},
         "zarnith-host: " + in + ": memory ran out: a frame of 8192 x 8192 pixels and 4 " +
             "channels needs about [0-9.]+ GB \\(([0-9]+) bytes\\), more than the system " +
             "could give \\(--max-bytes refuses such a frame before it is read\\)\n"},
        // By default at most half the address-space limit: refused before it is read.
        {"the default --max-bytes",
         {},
         frame + "--max-bytes ([0-9]+) \\([0-9.]+ MB, the default: half the available "
                 "memory or of ulimit -v\\)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render", in, "-o", out, "-q"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = RunHostWithAddressSpaceLimit(args, Limit, 2);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m, std::regex(c.message))) << r.err;
        // The figure: at least the colour as the host holds it, and the output beside it.
        EXPECT_GE(std::stoll(m[1]), int64_t(8192) * 8192 * 32);
        if (m.size() > 2) {
            EXPECT_LE(std::stoll(m[2]), int64_t(Limit / 2));
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace program_test
