// Cryptomatte files as renderers and Cryptomatte's own test images have them: Cryptomatte
// channels in a file of their own, manifests that cannot be read, a sidecar naming more objects
// than can be numbered, names that share one hash, and alpha 0 under the selection.
#include <gtest/gtest.h>

#include <fstream>

#include "layerio/cryptomatte.h"
#include "layerio/murmur_hash3.h"
#include "support/program_support.h"

namespace program_test {
namespace {

float IdOf(const std::string& name) {
    return layerio::CryptomatteIdFloat(layerio::MurmurHash3_32(name));
}

std::string Hex(const std::string& name) {
    return layerio::HexId(layerio::CryptomatteIdBitsOfName(name));
}

// A 4 x 1 frame: "left" over the two left pixels (rank-0 coverage `leftCoverage` on the second,
// the rest of it "right" at rank 1), "right" over the two right ones; colour when `colour`.
TestExr Frame(bool colour, std::map<std::string, std::string> attributes,
              std::vector<float> alpha = {1, 1, 1, 1}) {
    TestExr e;
    e.width = 4;
    e.height = 1;
    const std::vector<float> one(4, 1.0f);
    if (colour) {
        e.channels = {{"R", Imf::FLOAT, one, 0},
                      {"G", Imf::FLOAT, one, 0},
                      {"B", Imf::FLOAT, one, 0},
                      {"A", Imf::FLOAT, alpha, 0}};
    }
    const float left = IdOf("left"), right = IdOf("right");
    e.channels.push_back({"CryptoObject00.R", Imf::FLOAT, {left, left, right, right}, 0});
    e.channels.push_back({"CryptoObject00.G", Imf::FLOAT, {1, 0.75f, 1, 1}, 0});
    e.channels.push_back({"CryptoObject00.B", Imf::FLOAT, {0, right, 0, 0}, 0});
    e.channels.push_back({"CryptoObject00.A", Imf::FLOAT, {0, 0.25f, 0, 0}, 0});
    const std::string key =
        "cryptomatte/" + layerio::HexId(layerio::MurmurHash3_32("CryptoObject")).substr(0, 7) + "/";
    e.attributes[key + "name"] = "CryptoObject";
    for (const auto& [name, value] : attributes) {
        e.attributes[key + name] = value;
    }
    return e;
}

std::string Manifest(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string m = "{";
    for (const auto& [name, hex] : entries) {
        m += (m.size() > 1 ? ", \"" : "\"") + name + "\": \"" + hex + "\"";
    }
    return m + "}";
}

// Renderers often write Cryptomatte to a file of its own: it reads as black with alpha 1, so the
// matte is the selection's coverage, and its rank layers are never taken for colour.
TEST(CryptomatteFiles, CryptomatteChannelsAloneReadAsBlackWithAlphaOne) {
    TempDir dir;
    const std::string file = dir.path("crypto.exr");
    WriteTestExr(
        file,
        Frame(false, {{"manifest", Manifest({{"left", Hex("left")}, {"right", Hex("right")}})}}));
    RunResult r = RunHost({"names", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\tleft\t2\n2\tright\t2\n");
    const std::string out = dir.path("m.exr");
    r = RunHost({"render", file, "-o", out, "-q", "--name", "left", "--coverage"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const ExrPlanes p = ReadExrPlanes(out);
    EXPECT_EQ(p.planes.at("A"), (std::vector<float>{1, 0.75f, 0, 0}));
    EXPECT_EQ(p.planes.at("R"), (std::vector<float>{0, 0, 0, 0}));
    r = RunHost({"render", file, "-o", out, "-q", "--name", "right", "--coverage"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadExrPlanes(out).planes.at("A"), (std::vector<float>{0, 0.25f, 1, 1}));
}

// A manifest that cannot be read is set aside with one warning naming it: the layer is keyed by
// its IDs (named by their hex IDs), a name is still found through its hash, and a name that no ID
// has says why it cannot match.
TEST(CryptomatteFiles, AManifestThatCannotBeReadIsSetAside) {
    const struct {
        const char* what;
        std::map<std::string, std::string> attributes;
        const char* fault;
    } cases[] = {
        {"not JSON", {{"manifest", "{broken}"}}, "the manifest is not JSON"},
        {"cut short",
         {{"manifest", "{\"left\": \"" + Hex("left") + "\", \"ri"}},
         "the manifest is not JSON"},
        {"nested",
         {{"manifest", "{\"left\": {\"right\": \"" + Hex("right") + "\"}}"}},
         "the manifest gives \"left\" an object"},
        {"a missing sidecar", {{"manif_file", "absent.json"}}, "manif_file absent.json is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.path("frame.exr");
        WriteTestExr(file, Frame(true, c.attributes));
        const std::string warning =
            "zarnith-host: warning: " + file + ": Cryptomatte layer CryptoObject: " + c.fault;
        RunResult r = RunHost({"names", file, "--id-source", "cryptomatte"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Numbered by their hex IDs, as a layer without a manifest.
        const bool rightFirst = Hex("right") < Hex("left");
        EXPECT_EQ(r.out, rightFirst ? "1\t" + Hex("right") + "\t2\n2\t" + Hex("left") + "\t2\n"
                                    : "1\t" + Hex("left") + "\t2\n2\t" + Hex("right") + "\t2\n");
        EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(": set aside, the layer's IDs are named by their hex IDs\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

        const std::string out = dir.path("m.exr");
        r = RunHost({"render", file, "-o", out, "-q", "--name", "left", "--coverage"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
        EXPECT_EQ(ReadExrPlanes(out).planes.at("A"), (std::vector<float>{1, 0.75f, 0, 0}));

        r = RunHost({"render", file, "-o", dir.path("x.exr"), "-q", "--name", "Lamp"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("--name Lamp: " + file +
                             " (Cryptomatte layer CryptoObject) has no object of that name"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("; its manifest was set aside (" + file +
                             ": Cryptomatte layer CryptoObject: " + c.fault),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("), so only names whose hash is among its IDs match\n"),
                  std::string::npos)
            << r.err;
    }
}

// A sidecar manifest of more names than can be numbered (the largest known has 32,166): a frame
// numbers the IDs in its own pixels only, and a name of the manifest that the frame lacks selects
// nothing, without an error. A frame whose own IDs exceed the range is still refused
// (CryptomatteFile.MoreIdsThanTheControlOrChannelCanChooseIsAnError).
TEST(CryptomatteFiles, ASidecarOfMoreNamesThanNumbersNumbersTheFramesOwnIds) {
    TempDir dir;
    {
        std::ofstream sidecar(dir.path("objects.json"));
        sidecar << "{";
        for (int i = 0; i < 32100; ++i) {
            const std::string name = "object" + std::to_string(i);
            sidecar << "\"" << name << "\": \"" << Hex(name) << "\", ";
        }
        sidecar << "\"right\": \"" << Hex("right") << "\", \"left\": \"" << Hex("left") << "\"}";
    }
    const std::string file = dir.path("frame.exr");
    WriteTestExr(file, Frame(true, {{"manif_file", "objects.json"}}));
    RunResult r = RunHost({"names", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\tleft\t2\n2\tright\t2\n");
    EXPECT_EQ(r.err, "");
    const std::string out = dir.path("m.exr");
    r = RunHost({"render", file, "-o", out, "-q", "--name", "right", "--coverage"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadExrPlanes(out).planes.at("A"), (std::vector<float>{0, 0.25f, 1, 1}));
    for (const char* name : {"object7", "object1*"}) {
        SCOPED_TRACE(name);
        r = RunHost({"render", file, "-o", out, "-q", "--name", name, "--coverage"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadExrPlanes(out).planes.at("A"), (std::vector<float>{0, 0, 0, 0}));
    }
    r = RunHost({"render", file, "-o", out, "-q", "--name", "Lamp"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("has no object of that name"), std::string::npos) << r.err;
}

// Two names with one hash (a real collision, or a writer's fault): both are listed, one warning
// says so, and each selects that ID's pixels.
TEST(CryptomatteFiles, NamesThatShareOneHashAreListedAndEachSelectsIt) {
    TempDir dir;
    const std::string file = dir.path("frame.exr");
    WriteTestExr(file, Frame(true, {{"manifest", Manifest({{"left", Hex("left")},
                                                           {"alias", Hex("left")},
                                                           {"right", Hex("right")}})}}));
    RunResult r = RunHost({"names", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\talias\t2\n2\tleft\t0\n3\tright\t2\n");
    EXPECT_EQ(r.err, "zarnith-host: warning: " + file +
                         ": Cryptomatte layer CryptoObject: the manifest gives \"alias\" and "
                         "\"left\" the one ID " +
                         Hex("left") + ": each of the names selects that ID\n");
    for (const char* name : {"alias", "left", "l*"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.path(std::string(name) + ".exr");
        r = RunHost({"render", file, "-o", out, "-q", "--name", name, "--coverage"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadExrPlanes(out).planes.at("A"), (std::vector<float>{1, 0.75f, 0, 0}));
    }
}

// A frame whose alpha is 0 wherever the selection has coverage gives an empty matte, and says so
// in one line; where some of the selection has alpha, nothing is said.
TEST(CryptomatteFiles, AlphaZeroUnderTheSelectionSaysTheMatteIsEmpty) {
    TempDir dir;
    const std::string file = dir.path("frame.exr");
    const std::string manifest = Manifest({{"left", Hex("left")}, {"right", Hex("right")}});
    WriteTestExr(file, Frame(true, {{"manifest", manifest}}, {0, 0, 1, 1}));
    const std::string note = "zarnith-host: note: " + file +
                             ": its alpha is 0 wherever the selection has coverage, so the matte "
                             "is empty\n";
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"--name", "left", "--coverage"},
          std::vector<std::string>{"--name", "left"}, std::vector<std::string>{"--id", "1"}}) {
        std::vector<std::string> args = {"render", file, "-o", dir.path("m.exr"), "-q"};
        args.insert(args.end(), flags.begin(), flags.end());
        const RunResult r = RunHost(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, note) << flags.front();
        EXPECT_EQ(ReadExrPlanes(dir.path("m.exr")).planes.at("A"),
                  (std::vector<float>{0, 0, 0, 0}));
    }
    // "right" has alpha, and "left" with coverage reaches into the right half at rank 1.
    for (const char* name : {"right", "*"}) {
        const RunResult r =
            RunHost({"render", file, "-o", dir.path("m.exr"), "-q", "--name", name, "--coverage"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << name;
    }
}

} // namespace
} // namespace program_test
