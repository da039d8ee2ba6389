// An EXR matte keeps its input's compression only where that keeps the matte's alpha as the
// effect rendered it: otherwise it is written with ZIP, and one note says so. The render's alpha
// is held against the matte model within the rounding of its stored type, and the viewer's EXR
// download follows the same rule.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "layerio/exr_lossless.h"
#include "support/program_matte_model.h"
#include "support/program_support.h"
#include "support/program_viewer.h"

namespace program_test {
namespace {

// The built-in scene's colour, IDs and coverage rewritten with `compression`.
void WriteCompressedScene(const TempDir& dir, const std::string& path,
                          Imf::Compression compression) {
    // The scene is first written as plain.exr and read back, so each channel keeps the pixel type
    // the program gave it and only the compression differs. Each call overwrites plain.exr in
    // `dir`, so `path` must be another name.
    const std::string plain = dir.path("plain.exr");
    WriteSample(plain, "160x90");
    const ExrPlanes planes = ReadExrPlanes(plain);
    TestExr exr;
    exr.width = planes.width;
    exr.height = planes.height;
    exr.compression = compression;
    for (const char* name : {"R", "G", "B", "A", "ObjectID", "Coverage"}) {
        exr.channels.push_back({name, planes.types.at(name), planes.planes.at(name)});
    }
    WriteTestExr(path, exr);
}

// The matte's alpha against the model's, within what storing it as `type` rounds.
void ExpectAlphaAsRendered(const std::string& input, const std::string& output, int depth) {
    // The model works from the input as read back from its compressed file, so whatever that
    // compression did to the input is in both sides and only the output's own storage is measured.
    const ExrPlanes in = ReadExrPlanes(input);
    const ExrPlanes out = ReadExrPlanes(output);
    // These settings have to match the `--id 2 --coverage` that the callers pass to the program or
    // the viewer.
    MatteSettings s;
    s.id = 2;
    s.coverage = true;
    s.depth = depth;
    const std::vector<WorldPixel> expected = ExpectedWorld(in, s);
    const bool half = out.types.at("A") == Imf::HALF;
    int mismatches = 0, fractional = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const float want = expected[i].a, got = out.planes.at("A")[i];
        fractional += want > 0.0f && want < 1.0f ? 1 : 0;
        // Half keeps 11 significant bits, so rounding to nearest is off by at most 1/2048 of the
        // value: about 0.00024 at an alpha of 0.5. The added 1e-7 covers values near zero, where
        // half's steps stop shrinking.
        const float tolerance = half ? want / 2048.0f + 1e-7f : 1e-7f;
        // The negated comparison makes a NaN count as a mismatch. The counter goes up for each bad
        // sample, but only the first three are printed.
        if (!(std::abs(got - want) <= tolerance) && mismatches++ < 3) {
            ADD_FAILURE() << output << " sample " << i << ": alpha " << got << ", rendered "
                          << want;
        }
    }
    // Alpha of only 0 and 1 could come through lossy storage unharmed, so the comparison proves
    // something only with enough fractional samples.
    EXPECT_GT(fractional, 50) << "soft edges, which lossy storage changes";
    EXPECT_EQ(mismatches, 0);
}

TEST(OutputCompression, AMatteIsWrittenWithZipWhereTheInputsCompressionWouldChangeItsAlpha) {
    // `depth` repeats what `flags` ask for, 32 without `--depth`, since the model needs it too.
    // `written` is NUM_COMPRESSION_METHODS where the output is no EXR.
    const struct {
        Imf::Compression input;
        std::vector<std::string> flags;
        int depth;
        const char* output;
        Imf::Compression written;
    } cases[] = {
        {Imf::B44_COMPRESSION, {"--depth", "16"}, 16, "m.exr", Imf::ZIP_COMPRESSION},
        {Imf::B44A_COMPRESSION, {"--exr-type", "half"}, 32, "m.exr", Imf::ZIP_COMPRESSION},
        {Imf::B44_COMPRESSION, {}, 32, "m.exr", Imf::B44_COMPRESSION}, // float alpha: exact
        {Imf::PXR24_COMPRESSION, {}, 32, "m.exr", Imf::ZIP_COMPRESSION},
        {Imf::PXR24_COMPRESSION, {"--depth", "8"}, 8, "m.exr", Imf::PXR24_COMPRESSION},
        {Imf::DWAA_COMPRESSION, {"--depth", "16"}, 16, "m.exr", Imf::DWAA_COMPRESSION},
        {Imf::DWAB_COMPRESSION, {}, 32, "m.exr", Imf::DWAB_COMPRESSION},
        {Imf::PIZ_COMPRESSION, {"--depth", "16"}, 16, "m.exr", Imf::PIZ_COMPRESSION},
        {Imf::B44_COMPRESSION, {"--depth", "16"}, 16, "m.png", Imf::NUM_COMPRESSION_METHODS},
    };
    for (const auto& c : cases) {
        const std::string name = layerio::CompressionName(c.input);
        SCOPED_TRACE(name + " to " + c.output + (c.flags.empty() ? "" : " " + c.flags.front()));
        // A new directory for each case, so no output of an earlier case can be read as this
        // one's.
        TempDir dir;
        const std::string in = dir.path("in.exr"), out = dir.path(c.output);
        WriteCompressedScene(dir, in, c.input);
        std::vector<std::string> args = {"render", in, "-o", out, "--id", "2", "--coverage", "-q"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = RunHost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (c.written == Imf::NUM_COMPRESSION_METHODS) {
            EXPECT_EQ(r.err, ""); // a PNG has no such compression
            continue;
        }
        EXPECT_EQ(ReadExrPlanes(out).compression, c.written);
        // The note has to appear even under `-q`, and stderr has to stay empty when the input's
        // compression is kept.
        EXPECT_EQ(r.err, c.written == c.input
                             ? ""
                             : "zarnith-host: note: " + in + ": its " + name +
                                   " compression would change the matte's alpha; wrote " + out +
                                   " with ZIP\n");
        ExpectAlphaAsRendered(in, out, c.depth);
    }
}

// Frame 2 is already ZIP, so it needs no change and the note lists only 1 and 3. Two frames render
// at once, yet the note must be a single line with the frames in order, naming the pattern and not
// each file.
TEST(OutputCompression, ASequenceSaysSoInOneLineForItsFrames) {
    TempDir dir;
    for (const int frame : {1, 2, 3}) {
        WriteCompressedScene(dir, dir.path("in." + std::to_string(frame) + ".exr"),
                             frame == 2 ? Imf::ZIP_COMPRESSION : Imf::B44A_COMPRESSION);
    }
    const RunResult r = RunHost({"render", dir.path("in.%d.exr"), "-o", dir.path("m.%d.exr"),
                                 "--frames", "1-3", "-j", "2", "--depth", "16", "--id", "2", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "zarnith-host: note: " + dir.path("in.%d.exr") +
                         ", frames 1,3: their B44A compression would change the mattes' alpha; "
                         "wrote them with ZIP\n");
    for (const int frame : {1, 2, 3}) {
        EXPECT_EQ(ReadExrPlanes(dir.path("m." + std::to_string(frame) + ".exr")).compression,
                  Imf::ZIP_COMPRESSION);
    }
}

// The viewer's download is float: PXR24 would round its alpha, B44 keeps it.
TEST(OutputCompression, TheViewersExrDownloadFollowsTheSameRule) {
    for (const auto& [input, written] : {std::pair{Imf::PXR24_COMPRESSION, Imf::ZIP_COMPRESSION},
                                         std::pair{Imf::B44_COMPRESSION, Imf::B44_COMPRESSION}}) {
        SCOPED_TRACE(layerio::CompressionName(input));
        TempDir dir;
        const std::string in = dir.path("in.exr"), out = dir.path("downloaded.exr");
        WriteCompressedScene(dir, in, input);
        RunningViewer viewer({in, "--id", "2", "--coverage"});
        ASSERT_NE(viewer.port(), 0);
        {
            // The inner scope closes the stream, which flushes the download to disk before it is
            // read back below.
            std::ofstream file(out, std::ios::binary);
            file << viewer.downloadExr(nlohmann::json::object());
        }
        EXPECT_EQ(ReadExrPlanes(out).compression, written);
        // Depth 32 matches the float download, so alpha is held to the tight 1e-7 tolerance.
        ExpectAlphaAsRendered(in, out, 32);
    }
}

} // namespace
} // namespace program_test
