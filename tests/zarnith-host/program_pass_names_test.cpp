// Names on a file with an ID pass and a Cryptomatte layer of the same kind: `names` lists the
// numbers `render` uses under each --id-source, and the pass's IDs are named by the Cryptomatte
// name covering most of their pixels at rank 0, in `names`, `pick` and the viewer; an ID that no
// name covers most of keeps an empty name and one note. A render reads none of it. Expectations
// come from the files' planes and the Blender scene's own description, read here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "layerio/cryptomatte_id.h"
#include "layerio/murmur_hash3.h"
#include "support/program_support.h"
#include "support/program_viewer.h"

namespace program_test {
namespace {

const std::string Fixtures = std::string(ZARNITH_TEST_FIXTURES) + "/blender/";
const std::string BlenderRender = Fixtures + "render_480x270.exr";

// `names` lines for pass IDs: each ID with pixels in `pass`, named by `names` ("" where absent).
std::string PassListing(const std::vector<float>& pass, const std::map<int, std::string>& names) {
    std::map<int, size_t> pixels;
    for (const float id : pass) {
        if (id != 0.0f) {
            ++pixels[int(id)];
        }
    }
    std::string out;
    for (const auto& [id, n] : pixels) {
        const auto name = names.find(id);
        out += std::to_string(id) + "\t" + (name != names.end() ? name->second : "") + "\t" +
               std::to_string(n) + "\n";
    }
    return out;
}

TEST(PassNames, NamesListsTheNumbersOfEachIdSourceOnABlenderRender) {
    std::ifstream file(Fixtures + "scene.json");
    const nlohmann::json scene = nlohmann::json::parse(file);
    std::map<int, std::string> objects, materials;
    for (const nlohmann::json& o : scene.at("objects")) {
        objects[o.at("pass_index").get<int>()] = o.at("name").get<std::string>();
    }
    for (const auto& [name, m] : scene.at("materials").items()) {
        materials[m.at("pass_index").get<int>()] = name;
    }
    ASSERT_EQ(objects.at(15), "Globe");
    const ExrPlanes planes = ReadExrPlanes(BlenderRender);
    const std::vector<float>& index = planes.planes.at("ViewLayer.IndexOB.X");
    const std::string byPass = PassListing(index, objects);
    const auto line = [&](int id) {
        return std::to_string(id) + "\t" + objects.at(id) + "\t" +
               std::to_string(std::count(index.begin(), index.end(), float(id))) + "\n";
    };
    const std::string materialsByPass =
        PassListing(planes.planes.at("ViewLayer.IndexMA.X"), materials);
    // Every object and material of the scene covers pixels, each named by its own name.
    EXPECT_EQ(std::count(byPass.begin(), byPass.end(), '\n'), 7);
    EXPECT_EQ(std::count(materialsByPass.begin(), materialsByPass.end(), '\n'), 4);
    const struct {
        std::vector<std::string> flags;
        std::string expected;
    } cases[] = {
        {{}, byPass}, // auto: the ID pass, as render takes it
        {{"--id-source", "auto"}, byPass},
        {{"--id-source", "index"}, byPass},
        {{"--channel", "material"}, materialsByPass},
        {{"--channel", "material", "--id-source", "index"}, materialsByPass},
        {{"--id", "15,12"}, line(12) + line(15)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"names", BlenderRender};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = RunHost(args);
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
    // Cryptomatte: the names numbered in name order, as before the pass was taken by default.
    const RunResult r = RunHost({"names", BlenderRender, "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    const std::vector<std::string> sorted = {"Ball",  "Block", "Crate", "Floor",
                                             "Globe", "Ring",  "Spike"};
    ASSERT_EQ(lines.size(), sorted.size()) << r.out;
    for (size_t n = 0; n < sorted.size(); ++n) {
        EXPECT_EQ(lines[n].substr(0, lines[n].rfind('\t')),
                  std::to_string(n + 1) + "\t" + sorted[n]);
    }

    // The number names gives the Globe is the one render keeps it by.
    TempDir dir;
    ASSERT_EQ(RunHost({"render", BlenderRender, "-o", dir.path("globe.exr"), "-q", "--id", "15",
                       "--exr-type", "float"})
                  .exitCode,
              0);
    const std::vector<float> alpha = ReadExrPlanes(dir.path("globe.exr")).planes.at("A");
    const std::vector<float>& combined = planes.planes.at("ViewLayer.Combined.A");
    size_t kept = 0, wrong = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
        const bool globe = index[i] == 15.0f && combined[i] > 0.0f;
        kept += globe && alpha[i] > 0.0f ? 1 : 0;
        wrong += !globe && alpha[i] > 0.0f ? 1 : 0;
    }
    EXPECT_GT(kept, 20000u);
    EXPECT_EQ(wrong, 0u);
}

// A layer of 5 x 2 pixels: object IDs from a pass, and a Cryptomatte layer "CryptoObject" whose
// rank 0 covers pass ID 1 with "left" three times in four, splits pass ID 2 between "left" and
// "right", and covers one of pass ID 3's two pixels with "left", the other with nothing (an ID
// without coverage): the most of any name, but not most of the pixels.
TestExr SplitLayer(const std::map<std::string, std::string>& attributes) {
    const float l = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("left"));
    const float r = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("right"));
    TestExr e;
    e.width = 5;
    e.height = 2;
    const std::vector<float> one(10, 1.0f), zero(10, 0.0f);
    e.channels = {{"R", Imf::HALF, one, 0},
                  {"G", Imf::HALF, one, 0},
                  {"B", Imf::HALF, one, 0},
                  {"A", Imf::HALF, one, 0},
                  {"ObjectID", Imf::FLOAT, {1, 1, 1, 1, 3, 2, 2, 2, 2, 3}, 0},
                  {"CryptoObject00.R", Imf::FLOAT, {l, l, l, r, l, l, l, r, r, l}, 0},
                  {"CryptoObject00.G", Imf::FLOAT, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1}, 0},
                  {"CryptoObject00.B", Imf::FLOAT, zero, 0},
                  {"CryptoObject00.A", Imf::FLOAT, zero, 0}};
    const std::string key =
        "cryptomatte/" + layerio::HexId(layerio::MurmurHash3_32("CryptoObject")).substr(0, 7) + "/";
    e.attributes = {{key + "name", "CryptoObject"}};
    for (const auto& [name, value] : attributes) {
        e.attributes[key + name] = value;
    }
    return e;
}

std::string Manifest() {
    return nlohmann::json({{"left", layerio::HexId(layerio::CryptomatteIdBitsOfName("left"))},
                           {"right", layerio::HexId(layerio::CryptomatteIdBitsOfName("right"))}})
        .dump();
}

TEST(PassNames, AnIdThatNoNameCoversMostOfHasAnEmptyNameAndOneNote) {
    TempDir dir;
    const std::string file = dir.path("split.exr");
    WriteTestExr(file, SplitLayer({{"manifest", Manifest()}}));
    const std::string note = "zarnith-host: note: no name of Cryptomatte layer CryptoObject covers "
                             "most of the pixels of object ";
    RunResult r = RunHost({"names", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\tleft\t4\n2\t\t4\n3\t\t2\n");
    EXPECT_EQ(r.err, note + "IDs 2, 3 in " + file + ": their names are left empty\n");
    r = RunHost({"names", file, "--id", "1,2"});
    EXPECT_EQ(r.out, "1\tleft\t4\n2\t\t4\n");
    EXPECT_EQ(r.err, note + "ID 2 in " + file + ": its name is left empty\n");
    r = RunHost({"names", file, "--id", "1"});
    EXPECT_EQ(r.out, "1\tleft\t4\n");
    EXPECT_EQ(r.err, "");
    // Cryptomatte's own numbers, by name, and the pixels each covers at rank 0.
    r = RunHost({"names", file, "--id-source", "cryptomatte"});
    EXPECT_EQ(r.out, "1\tleft\t6\n2\tright\t3\n");

    const struct {
        const char* at;
        std::string out;
        std::string err;
    } picks[] = {
        {"0,0", "Object ID = 1\nName: left\n", ""},
        {"0,1", "Object ID = 2\nName: \n", note + "ID 2 in " + file + ": its name is left empty\n"},
    };
    for (const auto& p : picks) {
        r = RunHost({"pick", file, "--at", p.at});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(p.out), std::string::npos) << p.at << ": " << r.out;
        EXPECT_EQ(r.err, p.err) << p.at;
    }

    // The viewer: the Names panel's listing and the readout under the pointer.
    RunningViewer viewer({file});
    ASSERT_NE(viewer.port(), 0);
    const nlohmann::json listing = viewer.post("/api/names", {{"frame", 0}, {"ids", "object"}});
    EXPECT_EQ(listing.value("named", false), true);
    EXPECT_EQ(listing.value("cryptomatte", true), false);
    EXPECT_EQ(listing.at("ids"), nlohmann::json::parse(R"([{"id": 1, "name": "left", "pixels": 4},
        {"id": 2, "name": "", "pixels": 4}, {"id": 3, "name": "", "pixels": 2}])"));
    EXPECT_EQ("zarnith-host: " + listing.value("note", "") + "\n",
              note + "IDs 2, 3 in " + file + ": their names are left empty\n");
    EXPECT_EQ(listing.value("source", ""),
              "Object IDs are the pass indices of ObjectID, named by the Cryptomatte layer "
              "CryptoObject; for Cryptomatte's own IDs (soft edges with Use Coverage), view with "
              "--id-source cryptomatte");
    for (const auto& [x, y, id, name] :
         {std::tuple{1, 0, 1, "left"}, std::tuple{1, 1, 2, ""}, std::tuple{4, 1, 3, ""}}) {
        const nlohmann::json hover = viewer.post("/api/hover", {{"frame", 0}, {"x", x}, {"y", y}});
        EXPECT_EQ(hover.at("object").at("id"), id);
        EXPECT_EQ(hover.at("object").at("name"), name);
        EXPECT_FALSE(hover.at("object").contains("ranks"));
    }
}

// A Cryptomatte layer that cannot be read names nothing, and keeps no command from its work: a
// render from the ID pass never opens it, and names and pick say in one note why the names are
// missing.
TEST(PassNames, ABrokenCryptomatteLayerBesideThePassLeavesItUnnamed) {
    TempDir dir;
    const std::string file = dir.path("broken.exr");
    // A manifest beside the file but outside its folder: refused where the layer is asked for.
    WriteTestExr(file, SplitLayer({{"manif_file", "../outside.json"}}));
    RunResult r = RunHost({"render", file, "-o", dir.path("m.exr"), "--id", "2", "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadExrPlanes(dir.path("m.exr")).planes.at("A"),
              (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 1, 1, 0}));
    r = RunHost({"names", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\t\t4\n2\t\t4\n3\t\t2\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("zarnith-host: note: " + file + ": Cryptomatte layer CryptoObject", 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("; the object IDs of ObjectID are left without names\n"),
              std::string::npos)
        << r.err;
    r = RunHost({"pick", file, "--at", "0,0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Object ID = 1\nName: \n"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Asked for, the same layer is an error.
    r = RunHost({"names", file, "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 1);

    // Rank 0 in a part of its own, larger than --max-pixels lets the program read: the pass is
    // left unnamed, and the layer still loads.
    TestExr apart = SplitLayer({{"manifest", Manifest()}});
    apart.partWindows[1] = Imath::Box2i({0, 0}, {9, 9});
    for (TestChannel& c : apart.channels) {
        if (c.name.rfind("CryptoObject", 0) == 0) {
            std::vector<float> wide(100, 0.0f);
            for (size_t i = 0; i < c.values.size(); ++i) {
                wide[(i / 5) * 10 + i % 5] = c.values[i];
            }
            c.values = wide;
            c.part = 1;
        }
    }
    WriteTestExr(dir.path("apart.exr"), apart);
    r = RunHost({"names", dir.path("apart.exr")});
    EXPECT_EQ(r.out, "1\tleft\t4\n2\t\t4\n3\t\t2\n") << r.err;
    r = RunHost({"names", dir.path("apart.exr"), "--max-pixels", "50"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\t\t4\n2\t\t4\n3\t\t2\n");
    EXPECT_EQ(r.err, "zarnith-host: note: " + dir.path("apart.exr") +
                         ": channel CryptoObject00.R lies in a part of 10 x 10 pixels, more than "
                         "zarnith-host reads (--max-pixels 50); the object IDs of ObjectID are "
                         "left without names\n");
}

} // namespace
} // namespace program_test
