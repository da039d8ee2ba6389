// One numbering everywhere: for the same file and flags, the number `pick` reports for an object,
// the number the viewer's click reports and the object that `render --id N` keeps agree, within
// each ID source, with and without Use Coverage, and both name the object in every source. On a
// real Blender render with an object-ID pass and Cryptomatte layers but no coverage channel (what
// Blender writes by default), where coverage once moved the IDs to Cryptomatte in some commands
// and not in others. Every expectation comes from the file's planes and header and the scene's
// own description, read here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "layerio/cryptomatte.h"
#include "support/program_support.h"
#include "support/program_viewer.h"

namespace program_test {
namespace {

const std::string Fixtures = std::string(ZARNITH_TEST_FIXTURES) + "/blender/";
const std::string BlenderRender = Fixtures + "render_480x270.exr";

uint32_t Bits(float v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, 4);
    return b;
}

// An object of the scene: its pass index, the bits of its Cryptomatte ID, and a pixel that is
// wholly it in the ID pass and in Cryptomatte's rank 0.
struct SceneObject {
    std::string name;
    int passIndex = 0;
    uint32_t idBits = 0;
    int x = -1;
    int y = -1;
};

class SameNumbers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        planes_ = new ExrPlanes(ReadExrPlanes(BlenderRender));
        dir_ = new TempDir;
        std::ifstream scene(Fixtures + "scene.json");
        const nlohmann::json description = nlohmann::json::parse(scene);
        const nlohmann::json manifest =
            nlohmann::json::parse(ManifestOf(*planes_, "ViewLayer.CryptoObject"), nullptr, false);
        const std::vector<float>& alpha = planes_->planes.at("ViewLayer.Combined.A");
        const std::vector<float>& index = planes_->planes.at("ViewLayer.IndexOB.X");
        const std::vector<float>& id0 = planes_->planes.at("ViewLayer.CryptoObject00.r");
        const std::vector<float>& coverage0 = planes_->planes.at("ViewLayer.CryptoObject00.g");
        for (const nlohmann::json& o : description.at("objects")) {
            SceneObject object;
            object.name = o.at("name").get<std::string>();
            object.passIndex = o.at("pass_index").get<int>();
            object.idBits = layerio::CryptomatteIdBits(
                uint32_t(std::stoul(manifest.at(object.name).get<std::string>(), nullptr, 16)));
            for (size_t i = 0; i < alpha.size() && object.x < 0; ++i) {
                if (alpha[i] > 0.0f && index[i] == float(object.passIndex) &&
                    Bits(id0[i]) == object.idBits && coverage0[i] >= 0.9999f * alpha[i]) {
                    object.x = int(i % size_t(planes_->width));
                    object.y = int(i / size_t(planes_->width));
                }
            }
            objects_->push_back(object);
        }
    }
    static void TearDownTestSuite() {
        delete planes_;
        delete dir_;
        objects_->clear();
    }

    static std::string ManifestOf(const ExrPlanes& p, const std::string& layer) {
        for (const auto& [attribute, value] : p.attributes) {
            const size_t slash = attribute.rfind('/');
            if (value == layer && slash != std::string::npos &&
                attribute.substr(slash) == "/name") {
                return p.attributes.at(attribute.substr(0, slash) + "/manifest");
            }
        }
        return "";
    }

    // Whether pixel i is the object's by the source's IDs: its pass index, or its rank-0 ID.
    static bool IsObjects(const SceneObject& o, bool byIndex, size_t i) {
        return byIndex ? planes_->planes.at("ViewLayer.IndexOB.X")[i] == float(o.passIndex)
                       : Bits(planes_->planes.at("ViewLayer.CryptoObject00.r")[i]) == o.idBits &&
                             planes_->planes.at("ViewLayer.CryptoObject00.g")[i] > 0.0f;
    }

    static ExrPlanes* planes_;
    static TempDir* dir_;
    static std::unique_ptr<std::vector<SceneObject>> objects_;
};
ExrPlanes* SameNumbers::planes_ = nullptr;
TempDir* SameNumbers::dir_ = nullptr;
std::unique_ptr<std::vector<SceneObject>> SameNumbers::objects_ =
    std::make_unique<std::vector<SceneObject>>();

TEST_F(SameNumbers, PickViewAndRenderAgreeWithinEverySourceWithAndWithoutCoverage) {
    ASSERT_EQ(objects_->size(), 7u);
    for (const SceneObject& o : *objects_) {
        ASSERT_GE(o.x, 0) << o.name << ": no pixel wholly the object";
    }
    const std::vector<float>& alpha = planes_->planes.at("ViewLayer.Combined.A");
    for (const std::string source : {"auto", "index", "cryptomatte"}) {
        // The file has an ID pass: auto takes it.
        const bool byIndex = source != "cryptomatte";
        std::map<std::string, int> picked;
        for (const SceneObject& o : *objects_) {
            const RunResult r = RunHost({"pick", BlenderRender, "--at",
                                         std::to_string(o.x) + "," + std::to_string(o.y),
                                         "--window", "layer", "--id-source", source});
            ASSERT_EQ(r.exitCode, 0) << source << " " << o.name << ": " << r.err;
            const size_t at = r.out.find("ID Selection: ");
            ASSERT_NE(at, std::string::npos) << r.out;
            picked[o.name] = std::stoi(r.out.substr(at + 14));
            if (byIndex) {
                EXPECT_EQ(picked[o.name], o.passIndex) << source << " " << o.name;
            }
            // Named in every source: from an ID pass by the Cryptomatte name covering most of the
            // pass index's pixels.
            EXPECT_NE(r.out.find("Name: " + o.name + "\n"), std::string::npos)
                << source << " " << o.name << ": " << r.out;
            EXPECT_EQ(r.err, "") << source << " " << o.name;
        }
        for (const bool coverage : {false, true}) {
            SCOPED_TRACE("--id-source " + source + (coverage ? " --coverage" : ""));
            std::vector<std::string> flags = {"--id-source", source};
            if (coverage) {
                flags.push_back("--coverage");
            }
            std::vector<std::string> viewArgs = {BlenderRender};
            viewArgs.insert(viewArgs.end(), flags.begin(), flags.end());
            RunningViewer viewer(viewArgs);
            ASSERT_NE(viewer.port(), 0);
            for (const SceneObject& o : *objects_) {
                SCOPED_TRACE(o.name);
                const nlohmann::json click = viewer.clickAt(o.x, o.y, nlohmann::json::object());
                EXPECT_EQ(click.value("error", "?"), "");
                EXPECT_EQ(click.value("idSelection", -1), picked[o.name]);
                EXPECT_EQ(click.value("name", "?"), o.name);

                const std::string out = dir_->path(source + o.name + ".exr");
                std::vector<std::string> args = {
                    "render", BlenderRender, "-o",
                    out,      "-q",          "--exr-type",
                    "float",  "--id",        std::to_string(picked[o.name])};
                args.insert(args.end(), flags.begin(), flags.end());
                const RunResult r = RunHost(args);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                const std::vector<float> kept = ReadExrPlanes(out).planes.at("A");
                // The object's pixels, and only they (without coverage, or with an ID pass and no
                // coverage channel, as the plug-in renders without one); with Cryptomatte's
                // coverage, its edges are weighted but no pixel of another object is kept whole.
                int ownKept = 0, othersKept = 0, ownDropped = 0;
                for (size_t i = 0; i < kept.size(); ++i) {
                    const bool own = alpha[i] > 0.0f && IsObjects(o, byIndex, i);
                    if (own) {
                        ownKept += kept[i] > 0.0f ? 1 : 0;
                        ownDropped += kept[i] > 0.0f ? 0 : 1;
                    } else if (kept[i] > 0.0f) {
                        othersKept += (byIndex || !coverage || kept[i] >= alpha[i]) ? 1 : 0;
                    }
                }
                const size_t p = size_t(o.y) * size_t(planes_->width) + size_t(o.x);
                EXPECT_EQ(kept[p], alpha[p]) << "the clicked pixel is kept whole";
                EXPECT_GT(ownKept, 0);
                EXPECT_EQ(othersKept, 0);
                if (byIndex || !coverage) {
                    EXPECT_EQ(ownDropped, 0);
                }
            }
        }
    }
}

// The viewer loads the kind of IDs the controls choose, and no other: a file with Cryptomatte
// objects but no Cryptomatte materials opens under --id-source cryptomatte, as pick and render work
// on it, and the missing kind is an error of the render that chooses it, not of the start.
TEST(ViewerKinds, AKindTheFileLacksMattersOnlyWhenChosen) {
    TempDir dir;
    const std::string file = dir.path("objects-only.exr");
    const uint32_t left = layerio::CryptomatteIdBitsOfName("left");
    const uint32_t right = layerio::CryptomatteIdBitsOfName("right");
    float leftId = 0.0f, rightId = 0.0f;
    std::memcpy(&leftId, &left, 4);
    std::memcpy(&rightId, &right, 4);
    TestExr e;
    e.width = 2;
    e.height = 1;
    const std::vector<float> one(2, 1.0f), zero(2, 0.0f);
    e.channels = {{"R", Imf::FLOAT, one, 0},
                  {"G", Imf::FLOAT, one, 0},
                  {"B", Imf::FLOAT, one, 0},
                  {"A", Imf::FLOAT, one, 0},
                  {"CryptoObject00.R", Imf::FLOAT, {leftId, rightId}, 0},
                  {"CryptoObject00.G", Imf::FLOAT, one, 0},
                  {"CryptoObject00.B", Imf::FLOAT, zero, 0},
                  {"CryptoObject00.A", Imf::FLOAT, zero, 0}};
    e.attributes = {{"cryptomatte/0000000/name", "CryptoObject"},
                    {"cryptomatte/0000000/manifest", "{\"left\":\"" + layerio::HexId(left) +
                                                         "\",\"right\":\"" + layerio::HexId(right) +
                                                         "\"}"}};
    WriteTestExr(file, e);
    const RunResult picked =
        RunHost({"pick", file, "--at", "1,0", "--window", "layer", "--id-source", "cryptomatte"});
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    EXPECT_NE(picked.out.find("Name: right\nID Selection: 2\n"), std::string::npos) << picked.out;

    RunningViewer viewer({file, "--id-source", "cryptomatte"});
    ASSERT_NE(viewer.port(), 0);
    const nlohmann::json click = viewer.clickAt(1, 0, nlohmann::json::object());
    EXPECT_EQ(click.value("idSelection", -1), 2);
    EXPECT_EQ(click.value("name", "?"), "right");
    // Aux. Channel's first choice is Material ID.
    nlohmann::json header = viewer.renderHeader({{"Aux. Channel", 1}});
    EXPECT_NE(header.value("error", "").find("has no Cryptomatte layer of material IDs"),
              std::string::npos)
        << header.dump();
    header = viewer.renderHeader({{"Aux. Channel", 2}});
    EXPECT_EQ(header.value("error", "?"), "") << header.dump();
    EXPECT_EQ(header.value("width", 0), 2);
}

} // namespace
} // namespace program_test
