// `zarnith-host names --frames`: every ID of a sequence once, with the number the rule for
// Cryptomatte numbers over a sequence gives it, the first and last frames where a pixel has it and
// its pixels over the frames; read from the headers and the IDs, so that a frame whose colour is
// damaged still gives its names.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "layerio/cryptomatte.h"
#include "layerio/cryptomatte_id.h"
#include "layerio/murmur_hash3.h"
#include "support/program_support.h"

namespace program_test {
namespace {

// A frame of 2 x `pixels` pixels by `height` lines: each name of `pixels` in two columns, with a
// CryptoObject layer whose manifest lists `manifest` (none when `manifest` is empty). The colour
// is in part 0, the Cryptomatte layer in part `cryptoPart`.
TestExr Frame(const std::vector<std::string>& pixels, const std::vector<std::string>& manifest,
              int height = 1, int cryptoPart = 0) {
    TestExr e;
    e.width = int(2 * pixels.size());
    e.height = height;
    if (cryptoPart != 0) {
        e.partWindows[cryptoPart] = Imath::Box2i({0, 0}, {e.width - 1, height - 1});
    }
    std::vector<float> ids;
    for (int y = 0; y < height; ++y) {
        for (const std::string& name : pixels) {
            const float id = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32(name));
            ids.insert(ids.end(), {id, id});
        }
    }
    const std::vector<float> one(ids.size(), 1.0f), zero(ids.size(), 0.0f);
    // Colour that varies, so that its chunks shrink and their damage can be told.
    std::vector<float> colour(ids.size());
    for (size_t i = 0; i < colour.size(); ++i) {
        colour[i] = float(i % 7) / 8.0f;
    }
    e.channels = {{"R", Imf::FLOAT, colour, 0},
                  {"G", Imf::FLOAT, colour, 0},
                  {"B", Imf::FLOAT, colour, 0},
                  {"A", Imf::FLOAT, one, 0},
                  {"CryptoObject00.R", Imf::FLOAT, ids, cryptoPart},
                  {"CryptoObject00.G", Imf::FLOAT, one, cryptoPart},
                  {"CryptoObject00.B", Imf::FLOAT, zero, cryptoPart},
                  {"CryptoObject00.A", Imf::FLOAT, zero, cryptoPart}};
    for (const auto& [key, value] : layerio::CryptomatteAttributes("CryptoObject", manifest)) {
        if (manifest.empty() && key.ends_with("/manifest")) {
            continue;
        }
        e.attributes[key] = value;
    }
    return e;
}

std::string Hex(const std::string& name) {
    return layerio::HexId(layerio::MurmurHash3_32(name));
}

// Objects come and go: each keeps the number it has in the first frame of the range, those that
// frame lacks are numbered on in the order they come in, a frame without a manifest (its IDs
// named by their hex IDs) adds to the same lines, and a name that only a manifest lists has no
// frames.
TEST(SequenceNames, EachIdOnceNumberedFromTheFirstFrame) {
    TempDir dir;
    const std::string input = dir.path("shot.%04d.exr");
    WriteTestExr(FrameName(input, 1), Frame({"left", "right"}, {"left", "right"}));
    WriteTestExr(FrameName(input, 2), Frame({"aaa", "left"}, {"aaa", "left", "right"}));
    WriteTestExr(FrameName(input, 3), Frame({"tree", "right"}, {"right", "tree", "zzz"}));
    WriteTestExr(FrameName(input, 4), Frame({"left", "aaa"}, {}));
    WriteTestExr(FrameName(input, 5), Frame({"new", "new"}, {}));
    // A frame without a manifest numbers its IDs in the order of their hex IDs.
    const std::string aaa = Hex("aaa"), left = Hex("left");
    const std::string fourFirst = aaa < left ? aaa : left, fourSecond = aaa < left ? left : aaa;
    const struct {
        std::string frames;
        std::string out;
    } cases[] = {
        {"1-5", "1\tleft\t1\t4\t6\n"
                "2\tright\t1\t3\t4\n"
                "3\taaa\t2\t4\t4\n"
                "4\ttree\t3\t3\t2\n"
                "5\tzzz\t-\t-\t0\n"
                "6\t" +
                    Hex("new") + "\t5\t5\t4\n"},
        // From frame 2: its manifest's order first, "right" (no pixel there) included.
        {"2-3", "1\taaa\t2\t2\t2\n"
                "2\tleft\t2\t2\t2\n"
                "3\tright\t3\t3\t2\n"
                "4\ttree\t3\t3\t2\n"
                "5\tzzz\t-\t-\t0\n"},
        // A first frame without a manifest: its hex IDs.
        {"4-5", "1\t" + fourFirst +
                    "\t4\t4\t2\n"
                    "2\t" +
                    fourSecond +
                    "\t4\t4\t2\n"
                    "3\t" +
                    Hex("new") + "\t5\t5\t4\n"},
        {"3-3", "1\tright\t3\t3\t2\n2\ttree\t3\t3\t2\n3\tzzz\t-\t-\t0\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunHost({"names", input, "--frames", c.frames});
        EXPECT_EQ(r.exitCode, 0) << c.frames << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.frames;
        EXPECT_EQ(r.err, "") << c.frames;
    }
    // The first frame's numbers are the ones `names` gives that frame alone (and render uses).
    const RunResult one = RunHost({"names", FrameName(input, 2)});
    EXPECT_EQ(one.out, "1\taaa\t2\n2\tleft\t2\n3\tright\t0\n");
    // A selection chooses in one file; over frames, a missing frame is named.
    RunResult r = RunHost({"names", input, "--frames", "1-5", "--name", "left"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zarnith-host: names --frames lists every ID of the frames: --id, --name and "
                     "--exclude choose in one file\n");
    r = RunHost({"names", input, "--frames", "1-6"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(FrameName(input, 6)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// A long range is read in batches of frames: what comes in at its end is numbered as in a short
// one.
TEST(SequenceNames, ALongRangeListsWhatComesInAtItsEnd) {
    TempDir dir;
    const std::string input = dir.path("long.%04d.exr");
    for (int frame = 1; frame < 150; ++frame) {
        WriteTestExr(FrameName(input, frame), Frame({"left", "right"}, {"left", "right"}));
    }
    WriteTestExr(FrameName(input, 150), Frame({"late", "left"}, {"late", "left"}));
    const RunResult r = RunHost({"names", input, "--frames", "1-150"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\tleft\t1\t150\t300\n2\tright\t1\t149\t298\n3\tlate\t150\t150\t2\n");
}

// Over `sample` frames, where the IDs are pass indices named by Cryptomatte, or Cryptomatte's own:
// each line is what the single runs of `names` give, its pixels their sum.
TEST(SequenceNames, PassIndicesAndCryptomatteIdsAddUpTheFramesSingleListings) {
    TempDir dir;
    const std::string input = dir.path("s.%04d.exr");
    const RunResult made = RunHost({"sample", "-o", input, "--frames", "1-3", "--size", "96x54"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const char* source : {"index", "cryptomatte"}) {
        std::map<std::string, std::pair<std::string, long>> expected; // by ID: name and pixels
        for (int frame = 1; frame <= 3; ++frame) {
            const RunResult r = RunHost({"names", FrameName(input, frame), "--id-source", source});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            std::istringstream lines(r.out);
            std::string id, name, pixels;
            while (std::getline(lines, id, '\t') && std::getline(lines, name, '\t') &&
                   std::getline(lines, pixels)) {
                expected[id].first = name;
                expected[id].second += std::stol(pixels);
            }
        }
        ASSERT_EQ(expected.size(), 7u) << source;
        const RunResult r = RunHost({"names", input, "--frames", "1-3", "--id-source", source});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line)) {
            const std::string id = line.substr(0, line.find('\t'));
            const auto& [name, pixels] = expected.at(id);
            EXPECT_EQ(line, id + "\t" + name + "\t1\t3\t" + std::to_string(pixels)) << source;
            ++count;
        }
        EXPECT_EQ(count, expected.size()) << source;
    }
}

// The file at `path` (two parts) with the second half of part 0's first chunk set to zeros.
void DamageFirstChunkOfPartZero(const std::string& path) {
    std::string file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t at = 8;
    while (file[at] != 0) { // each header: attributes (name, type, size, value), then a 0
        while (file[at] != 0) {
            at += std::strlen(&file[at]) + 1;
            at += std::strlen(&file[at]) + 1;
            int32_t size = 0;
            std::memcpy(&size, &file[at], 4);
            at += 4 + size_t(size);
        }
        ++at;
    }
    uint64_t chunk = 0;
    std::memcpy(&chunk, &file[at + 1], 8); // part 0's offset table comes first
    int32_t packed = 0;
    std::memcpy(&packed, &file[chunk + 8], 4); // a part number, a line, the size
    std::memset(&file[chunk + 12 + size_t(packed) / 2], 0, size_t(packed) - size_t(packed) / 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(file.data(), std::streamsize(file.size()));
}

// The colour is never read: a frame whose colour chunks are damaged (render refuses it) still
// gives its names.
TEST(SequenceNames, AFrameWithDamagedColourStillGivesItsNames) {
    TempDir dir;
    const std::string input = dir.path("shot.%04d.exr");
    WriteTestExr(FrameName(input, 1), Frame({"left", "right"}, {"left", "right"}, 32, 1));
    WriteTestExr(FrameName(input, 2), Frame({"aaa", "left"}, {"aaa", "left"}, 32, 1));
    DamageFirstChunkOfPartZero(FrameName(input, 2));
    RunResult r = RunHost({"render", FrameName(input, 2), "-o", dir.path("m.png"), "-q"});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("damaged or incomplete pixel data"), std::string::npos) << r.err;
    r = RunHost({"names", input, "--frames", "1-2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\tleft\t1\t2\t128\n2\tright\t1\t1\t64\n3\taaa\t2\t2\t64\n");
    r = RunHost({"names", FrameName(input, 2)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\taaa\t64\n2\tleft\t64\n");
}

} // namespace
} // namespace program_test
