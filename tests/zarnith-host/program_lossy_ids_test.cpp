// IDs that storage may have changed: Cryptomatte IDs not stored exactly as 32-bit float (half,
// DWAA/DWAB on channels they class as colour, PXR24), and half ID passes under B44 or holding
// values half cannot hold exactly. `render` and `names` refuse them with one line before any
// output is written, `pick` warns and goes on, and `render --allow-lossy-ids` renders with the
// warning; every lossless case renders as before.
#include <gtest/gtest.h>

#include <filesystem>

#include "layerio/cryptomatte.h"
#include "layerio/murmur_hash3.h"
#include "support/program_support.h"
#include "support/program_viewer.h"

namespace program_test {
namespace {

// A 4 x 1 frame whose left two pixels are the object "left" (Cryptomatte) or ID 1 (the pass),
// the right two "right" or ID 2, stored as the case says.
struct StoredIds {
    const char* what;
    Imf::Compression compression;
    Imf::PixelType idType;
    const char*
        rankComponents;      // "RGBA" or "rgba": the Cryptomatte channels' spelling; "" for a pass
    std::vector<float> pass; // the pass's values, when there is a pass
    const char* refusal;     // what the one line says after the file's name; "" to render
    // With the refusal allowed: "" where the render goes on, else what refuses it still.
    const char* allowed = "";
};

TestExr FrameOf(const StoredIds& c) {
    TestExr e;
    e.width = 4;
    e.height = 1;
    e.compression = c.compression;
    const std::vector<float> one(4, 1.0f), zero(4, 0.0f);
    e.channels = {{"R", Imf::FLOAT, one, 0},
                  {"G", Imf::FLOAT, one, 0},
                  {"B", Imf::FLOAT, one, 0},
                  {"A", Imf::FLOAT, one, 0}};
    if (!c.pass.empty()) {
        e.channels.push_back({"objectid", c.idType, c.pass, 0});
        return e;
    }
    const float left = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("left"));
    const float right = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("right"));
    const std::string p = "CryptoObject00.";
    const char* k = c.rankComponents;
    e.channels.push_back({p + k[0], c.idType, {left, left, right, right}, 0});
    e.channels.push_back({p + k[1], Imf::FLOAT, one, 0});
    e.channels.push_back({p + k[2], c.idType, zero, 0});
    e.channels.push_back({p + k[3], Imf::FLOAT, zero, 0});
    for (const auto& [key, value] :
         layerio::CryptomatteAttributes("CryptoObject", {"left", "right"})) {
        e.attributes[key] = value;
    }
    return e;
}

const StoredIds Cases[] = {
    {"float Cryptomatte, ZIP", Imf::ZIP_COMPRESSION, Imf::FLOAT, "RGBA", {}, ""},
    {"float Cryptomatte, PIZ", Imf::PIZ_COMPRESSION, Imf::FLOAT, "RGBA", {}, ""},
    // Blender's lower-case names are not colour to DWA: the IDs come back exact.
    {"float Cryptomatte .r/.b, DWAA", Imf::DWAA_COMPRESSION, Imf::FLOAT, "rgba", {}, ""},
    {"float Cryptomatte, B44", Imf::B44_COMPRESSION, Imf::FLOAT, "RGBA", {}, ""},
    {"half Cryptomatte, ZIP",
     Imf::ZIP_COMPRESSION,
     Imf::HALF,
     "RGBA",
     {},
     "channel CryptoObject00.R holds Cryptomatte IDs as 16-bit half under ZIP compression, which "
     "cannot hold 32-bit hashes exactly: set the renderer's Cryptomatte output to 32-bit float "
     "(full float)",
     // Half turns these hashes to infinities, which no render can key by.
     "channel CryptoObject00.R holds inf at pixel (2, 0), which is no Cryptomatte ID"},
    {"float Cryptomatte .R/.B, DWAA",
     Imf::DWAA_COMPRESSION,
     Imf::FLOAT,
     "RGBA",
     {},
     "channel CryptoObject00.R holds Cryptomatte IDs as 32-bit float under DWAA compression, "
     "which changes them (DWAA quantises channels named R, G, B, Y, BY or RY (upper case) as "
     "colour): set the renderer's EXR codec to a lossless one (ZIP, ZIPS, PIZ, RLE or none)"},
    {"float Cryptomatte .R/.B, DWAB",
     Imf::DWAB_COMPRESSION,
     Imf::FLOAT,
     "RGBA",
     {},
     "channel CryptoObject00.R holds Cryptomatte IDs as 32-bit float under DWAB compression"},
    {"float Cryptomatte, PXR24",
     Imf::PXR24_COMPRESSION,
     Imf::FLOAT,
     "RGBA",
     {},
     "channel CryptoObject00.R holds Cryptomatte IDs as 32-bit float under PXR24 compression, "
     "which changes them (PXR24 rounds 32-bit floats to 24 bits)"},
    {"half pass, ZIP", Imf::ZIP_COMPRESSION, Imf::HALF, "", {1, 1, 2048, 2048}, ""},
    {"float pass, B44", Imf::B44_COMPRESSION, Imf::FLOAT, "", {1, 1, 2, 2}, ""},
    {"half pass, B44",
     Imf::B44_COMPRESSION,
     Imf::HALF,
     "",
     {1, 1, 2, 2},
     "channel objectid holds object IDs as 16-bit half under B44 compression, which changes them "
     "(B44 encodes half samples in lossy 4 x 4 blocks): set the renderer's EXR codec to a "
     "lossless one (ZIP, ZIPS, PIZ, RLE or none), or write the pass as 32-bit float"},
    {"half pass, B44A",
     Imf::B44A_COMPRESSION,
     Imf::HALF,
     "",
     {1, 1, 2, 2},
     "channel objectid holds object IDs as 16-bit half under B44A compression"},
    {"half pass holding 2.5",
     Imf::NO_COMPRESSION,
     Imf::HALF,
     "",
     {1, 1, 2.5f, 2},
     "channel objectid holds object IDs as 16-bit half under no compression and gives pixel "
     "(2, 0) the ID 2.5, which half cannot hold exactly (whole numbers up to 2048): neighbouring "
     "IDs may have merged; set the renderer's ID pass to 32-bit float"},
    {"half pass holding 2050",
     Imf::ZIP_COMPRESSION,
     Imf::HALF,
     "",
     {1, 1, 2050, 2050},
     "and gives pixel (2, 0) the ID 2050, which half cannot hold exactly"},
};

TEST(LossyIds, RefusedBeforeAnyOutputWithOneLineAndLosslessOnesRender) {
    for (const StoredIds& c : Cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.path("frame.exr");
        const std::string out = dir.path("matte.exr");
        WriteTestExr(file, FrameOf(c));
        const bool pass = !c.pass.empty();
        const std::vector<std::string> select = pass ? std::vector<std::string>{"--id", "1"}
                                                     : std::vector<std::string>{"--name", "left"};
        std::vector<std::string> render = {"render", file, "-o", out, "-q"};
        render.insert(render.end(), select.begin(), select.end());
        RunResult r = RunHost(render);
        if (std::string(c.refusal).empty()) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ReadExrPlanes(out).planes.at("A"), (std::vector<float>{1, 1, 0, 0}));
            r = RunHost({"names", file});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            continue;
        }
        const std::string prefix = "zarnith-host: " + file + ": ";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(dir.files(), std::vector<std::string>{"frame.exr"});
        const std::string line = r.err;

        r = RunHost({"names", file});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, line);

        // The same line as a warning, and the click or the render goes on.
        const std::string warning = "zarnith-host: warning: " + line.substr(14);
        r = RunHost({"pick", file, "--at", "0,0"});
        render.push_back("--allow-lossy-ids");
        const RunResult allowed = RunHost(render);
        if (!std::string(c.allowed).empty()) {
            for (const RunResult& run : {r, allowed}) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_NE(run.err.find(c.allowed), std::string::npos) << run.err;
            }
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
        EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
        EXPECT_NE(allowed.err.find(warning), std::string::npos) << allowed.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

// In a sequence, a frame whose headers show IDs that cannot be trusted refuses the render before
// any frame is written, however many frames render at once.
TEST(LossyIds, AFrameOfASequenceRefusesTheRenderBeforeAnyFrameIsWritten) {
    TempDir dir;
    const std::string input = dir.path("shot.%04d.exr");
    for (int frame = 1; frame <= 4; ++frame) {
        // Frame 3 is Cases[7], PXR24; the others ZIP.
        WriteTestExr(FrameName(input, frame), FrameOf(frame == 3 ? Cases[7] : Cases[0]));
    }
    const std::string output = dir.path("m.%04d.exr");
    RunResult r = RunHost(
        {"render", input, "-o", output, "--frames", "1-4", "-j", "4", "-q", "--name", "left"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "zarnith-host: " + FrameName(input, 3) +
                  ": channel CryptoObject00.R holds "
                  "Cryptomatte IDs as 32-bit float under PXR24 compression, which changes them "
                  "(PXR24 rounds 32-bit floats to 24 bits): set the renderer's EXR codec to a "
                  "lossless one (ZIP, ZIPS, PIZ, RLE or none)\n");
    EXPECT_EQ(dir.files().size(), 4u);
    r = RunHost({"render", input, "-o", output, "--frames", "1-4", "-q", "--name", "left",
                 "--allow-lossy-ids"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.files().size(), 8u);
}

// The viewer shows the line as a warning and renders; its copied command keeps --allow-lossy-ids
// when the viewer was given it, so that the command renders what the page showed.
TEST(LossyIds, TheViewerWarnsAndItsCopiedCommandKeepsTheFlag) {
    TempDir dir;
    const std::string file = dir.path("frame.exr");
    WriteTestExr(file, FrameOf(Cases[7])); // PXR24
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        std::vector<std::string> args = {file, "--name", "left"};
        if (allowed) {
            args.push_back("--allow-lossy-ids");
        }
        RunningViewer viewer(args);
        ASSERT_NE(viewer.port(), 0);
        const nlohmann::json header = viewer.renderHeader(nlohmann::json::object());
        EXPECT_EQ(header.value("error", "?"), "");
        EXPECT_EQ(header.value("note", "")
                      .rfind("warning: " + file +
                                 ": channel CryptoObject00.R "
                                 "holds Cryptomatte IDs as 32-bit float under "
                                 "PXR24 compression",
                             0),
                  0u)
            << header.dump();
        const nlohmann::json reply =
            viewer.post("/api/command",
                        {{"frame", 0}, {"controls", nlohmann::json::object()}, {"format", "exr"}});
        const std::string command = reply.is_object() ? reply.value("command", "") : "";
        EXPECT_EQ(command.find(" --allow-lossy-ids") != std::string::npos, allowed) << command;
    }
}

// A manifest that names fewer IDs than the frame's rank 0 holds is a sign of damaged IDs or a
// partial manifest: `names` says how many are missing from it.
TEST(LossyIds, NamesCountsTheRankZeroIdsTheManifestLacks) {
    TempDir dir;
    StoredIds c = Cases[0];
    TestExr e = FrameOf(c);
    e.attributes.clear();
    for (const auto& [key, value] : layerio::CryptomatteAttributes("CryptoObject", {"left"})) {
        e.attributes[key] = value;
    }
    WriteTestExr(dir.path("partial.exr"), e);
    RunResult r = RunHost({"names", dir.path("partial.exr")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\tleft\t2\n2\t" + layerio::HexId(layerio::CryptomatteIdBitsOfName("right")) +
                         "\t2\n");
    EXPECT_EQ(r.err, "zarnith-host: note: " + dir.path("partial.exr") +
                         ": 1 rank-0 ID of the frame is not in the manifest of CryptoObject "
                         "(listed by hex ID): damaged IDs or a partial manifest\n");
    WriteTestExr(dir.path("whole.exr"), FrameOf(c));
    r = RunHost({"names", dir.path("whole.exr")});
    EXPECT_EQ(r.err, "");
}

} // namespace
} // namespace program_test
