// zarnith-host with Cryptomatte: IDs and coverage from Cryptomatte layers (files made by `sample`,
// files written here, and a real Blender render), objects chosen by name, `pick`'s Name line and
// the `names` command. Every expectation comes from the file's planes and header as the OpenEXR
// library reads them, numbered and converted here independently of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "layerio/cryptomatte.h"
#include "layerio/murmur_hash3.h"
#include "support/exact_cryptomatte.h"
#include "support/program_matte_model.h"
#include "support/program_support.h"
#include "support/program_viewer.h"

namespace program_test {
namespace {

const std::string BlenderRender =
    std::string(ZARNITH_TEST_FIXTURES) + "/blender/render_480x270.exr";

// IDs are compared and used as map keys by their bit pattern, which also gives them an order that
// float comparison would not.
uint32_t Bits(float v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, 4);
    return b;
}

// The inverse of Bits, for making an ID with a chosen bit pattern.
float FromBits(uint32_t b) {
    float v = 0.0f;
    std::memcpy(&v, &b, 4);
    return v;
}

// Pads to eight digits, as the listing shows unnamed IDs: 0x00000a1f becomes "00000a1f". The
// buffer has room for the digits and the terminator.
std::string Hex(uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

// A Cryptomatte layer as the host is to number it: names sorted, then unnamed IDs by their bits;
// per pixel the rank-0 number (0 without coverage) and the rank-0 coverage over alpha.
struct CryptoModel {
    // Number n is names[n - 1], since 0 is kept for "no object".
    std::vector<std::string> names;
    // Held as floats so that it can stand beside the file's own planes and be read like one of
    // them.
    std::vector<float> number;
    std::vector<float> coverage;
    // One entry longer than names: entry 0 counts the pixels without an object.
    std::vector<size_t> pixels; // by number
};

// Channel suffixes come in both cases: the built-in scene has "CryptoObject00.R", the Blender
// render lower-case letters. If neither exists, the lower-case name is returned and the caller's
// at() throws.
std::string Component(const ExrPlanes& p, const std::string& prefix, char upper) {
    const std::string u = prefix + upper;
    return p.has(u) ? u : prefix + char(std::tolower(upper));
}

// Works in three passes: read the manifest into a map from ID bits to name, number the names and
// then the IDs that have none, and finally turn each pixel's rank-0 pair into a number and a share
// of alpha. `layer` is compared with the value of the name attribute and is also the prefix of the
// channel names.
CryptoModel ModelOf(const ExrPlanes& p, const std::string& layer, const std::string& alpha) {
    std::map<uint32_t, std::string> named; // by the ID's bits
    for (const auto& [attribute, value] : p.attributes) {
        // The length test comes first so that size() - 5 cannot wrap below zero for a short
        // attribute name.
        if (value == layer && attribute.size() > 17 &&
            attribute.compare(attribute.size() - 5, 5, "/name") == 0) {
            // Cuts off "name" but keeps the slash, so "cryptomatte/abc1234/name" leads to
            // "cryptomatte/abc1234/manifest" in the same group.
            const std::string base = attribute.substr(0, attribute.size() - 4);
            if (p.attributes.count(base + "manifest") > 0) {
                const nlohmann::json m = nlohmann::json::parse(p.attributes.at(base + "manifest"));
                for (auto it = m.begin(); it != m.end(); ++it) {
                    const uint32_t hash =
                        uint32_t(std::stoul(it.value().get<std::string>(), nullptr, 16));
                    // The key is the bit pattern the pixels carry, not the manifest's hash: the
                    // conversion to a usable float can change some bits, and a lookup by the raw
                    // hash would then miss the object's pixels.
                    named[layerio::CryptomatteIdBits(hash)] = it.key();
                }
            }
        }
    }
    CryptoModel m;
    for (const auto& [bits, name] : named) {
        m.names.push_back(name);
    }
    std::sort(m.names.begin(), m.names.end());
    std::map<uint32_t, float> numbers;
    // The map runs in the order of the ID bits, so each number is looked up from the name's place
    // in the sorted list: a name at index 3 becomes number 4.
    for (const auto& [bits, name] : named) {
        numbers[bits] =
            float(std::find(m.names.begin(), m.names.end(), name) - m.names.begin() + 1);
    }
    const std::vector<float>& ids = p.planes.at(Component(p, layer + "00.", 'R'));
    const std::vector<float>& cov = p.planes.at(Component(p, layer + "00.", 'G'));
    const std::vector<float>& a = p.planes.at(alpha);
    std::vector<uint32_t> unnamed;
    for (size_t i = 0; i < ids.size(); ++i) {
        // An ID without coverage, or with the value zero, marks no object and gets no number.
        if (cov[i] > 0.0f && ids[i] != 0.0f && numbers.count(Bits(ids[i])) == 0) {
            unnamed.push_back(Bits(ids[i]));
            // The entry is a placeholder that keeps the same ID from being collected again at its
            // next pixel; the real number is set after sorting.
            numbers[Bits(ids[i])] = 0;
        }
    }
    // Sorted as unsigned integers: 6a7c91ff comes before a94a3318, although the latter is a
    // negative number when read as a float.
    std::sort(unnamed.begin(), unnamed.end());
    for (const uint32_t bits : unnamed) {
        m.names.push_back(Hex(bits));
        numbers[bits] = float(m.names.size());
    }
    m.pixels.assign(m.names.size() + 1, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        // This must be the same condition as in the loop that collected the unnamed IDs; otherwise
        // numbers.at would meet an ID that has no entry.
        const bool covered = cov[i] > 0.0f && ids[i] != 0.0f;
        m.number.push_back(covered ? numbers.at(Bits(ids[i])) : 0.0f);
        // Coverage is turned into a share of the pixel's alpha: 0.25 at alpha 0.5 gives 0.5, and
        // 0.8 at alpha 0.5 gives 1.6, clamped to 1. A zero alpha gives 0 without a division.
        m.coverage.push_back(a[i] > 0.0f ? std::clamp(cov[i] / a[i], 0.0f, 1.0f) : 0.0f);
        ++m.pixels[size_t(m.number.back())];
    }
    return m;
}

// The names command's expected output.
std::string NamesListing(const CryptoModel& m) {
    // Names that cover no pixel are listed too, with a count of 0, because the loop runs over the
    // names and not over the pixels.
    std::ostringstream s;
    for (size_t n = 1; n <= m.names.size(); ++n) {
        s << n << "\t" << m.names[n - 1] << "\t" << m.pixels[n] << "\n";
    }
    return s.str();
}

// Returns the number of differing components, not of pixels. The expected pixels hold straight
// colour, so it is multiplied by alpha here to match the premultiplied file.
int CompareToModel(const std::string& path, const std::vector<WorldPixel>& expected,
                   float tolerance) {
    const ExrPlanes out = ReadExrPlanes(path);
    int mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const WorldPixel& e = expected[i];
        const float want[4] = {e.r * e.a, e.g * e.a, e.b * e.a, e.a};
        const char* names[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            const float got = out.planes.at(names[c])[i];
            // Written as a negated comparison so that a NaN counts as a mismatch. The counter goes
            // up at each mismatch, but just the first five are reported, to keep a wholly wrong
            // image from flooding the log.
            if (!(std::abs(got - want[c]) <= tolerance) && mismatches++ < 5) {
                ADD_FAILURE() << path << " sample " << i << " " << names[c] << ": " << got
                              << ", expected " << want[c];
            }
        }
    }
    return mismatches;
}

// --- The built-in scene ---------------------------------------------------------------------

class SceneCryptomatte : public ::testing::Test {
protected:
    // Runs once for each test suite built on this class, so the parameterised suite below writes a
    // scene and a folder of its own. The order matters: the planes are read from the written file,
    // and both models are computed from the planes.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        WriteSample(dir_->path("scene.exr"), "160x90");
        planes_ = new ExrPlanes(ReadExrPlanes(dir_->path("scene.exr")));
        objects_ = new CryptoModel(ModelOf(*planes_, "CryptoObject", "A"));
        materials_ = new CryptoModel(ModelOf(*planes_, "CryptoMaterial", "A"));
        // The model's planes beside the file's.
        planes_->planes["CryptoObjectNumber"] = objects_->number;
        planes_->planes["CryptoObjectCoverage"] = objects_->coverage;
        planes_->planes["CryptoMaterialNumber"] = materials_->number;
        planes_->planes["CryptoMaterialCoverage"] = materials_->coverage;
    }
    static void TearDownTestSuite() {
        delete objects_;
        delete materials_;
        delete planes_;
        delete dir_;
    }
    // The list is taken by value, so replacing the placeholder leaves the caller's list as it was.
    // Just an argument that is "{scene}" as a whole is replaced.
    static RunResult Run(std::vector<std::string> args) {
        for (std::string& a : args) {
            if (a == "{scene}") {
                a = dir_->path("scene.exr");
            }
        }
        return RunHost(args);
    }
    static TempDir* dir_;
    static ExrPlanes* planes_;
    static CryptoModel* objects_;
    static CryptoModel* materials_;
};
TempDir* SceneCryptomatte::dir_ = nullptr;
ExrPlanes* SceneCryptomatte::planes_ = nullptr;
CryptoModel* SceneCryptomatte::objects_ = nullptr;
CryptoModel* SceneCryptomatte::materials_ = nullptr;

TEST_F(SceneCryptomatte, NamesListsTheManifestInNameOrderWithPixelCounts) {
    // The scene's objects and materials, sorted by name.
    EXPECT_EQ(objects_->names,
              (std::vector<std::string>{"blue sphere", "green slab", "green sphere", "red box",
                                        "red sphere", "small blue sphere", "yellow box"}));
    EXPECT_EQ(materials_->names, (std::vector<std::string>{"blue", "green", "red", "yellow"}));
    RunResult r = Run({"names", "{scene}", "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, NamesListing(*objects_));
    r = Run({"names", "{scene}", "--channel", "material", "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, NamesListing(*materials_));

    // With selection flags, the lines of what they select.
    const auto line = [&](size_t n) {
        return std::to_string(n) + "\t" + objects_->names[n - 1] + "\t" +
               std::to_string(objects_->pixels[n]) + "\n";
    };
    r = Run({"names", "{scene}", "--name", "*sphere", "--exclude", "small*"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, line(1) + line(3) + line(5));
    r = Run({"names", "{scene}", "--id", "7,2", "--id-source", "cryptomatte"});
    EXPECT_EQ(r.out, line(2) + line(7));
}

struct NamedCase {
    const char* name;
    std::vector<std::string> flags;
    // Selects the model the expectation is built from; it has to agree with the --channel flag in
    // `flags`.
    bool material;
    // The number in name order that the flags should lead to, given also for the cases that choose
    // by name.
    int id;
    bool invert;
    bool coverage;
    // Has to agree with a --depth flag in `flags`: it sets how the expected pixels are computed
    // and how exact the comparison is.
    int depth;
};

// Makes the test framework print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const NamedCase& c, std::ostream* os) {
    *os << c.name;
}

class SceneCryptomatteMatte : public SceneCryptomatte,
                              public ::testing::WithParamInterface<NamedCase> {};

// Renders one case through the program and compares the file with pixels computed from the scene's
// planes. The expectation is driven by the fields of the case and not by its flags, so a wrong
// reading of the flags shows as a difference.
TEST_P(SceneCryptomatteMatte, OutputMatchesTheIndependentMatte) {
    const NamedCase& c = GetParam();
    const std::string out = dir_->path(std::string(c.name) + ".exr");
    std::vector<std::string> args = {"render", "{scene}", "-o", out, "-q", "--exr-type", "float"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    MatteSettings s;
    const std::string kind = c.material ? "CryptoMaterial" : "CryptoObject";
    // These are the rank-0 planes that the suite's set-up added. They are enough without coverage,
    // where a pixel belongs to one object; a case with coverage replaces them below.
    s.idChannel = kind + "Number";
    s.coverageChannel = kind + "Coverage";
    if (c.coverage) {
        // The exact matte: every rank of the chosen ID, as the host presents it.
        const CryptoModel& model = c.material ? *materials_ : *objects_;
        const PresentedPlanes presented = ExactSelectionPlanes(
            CryptomatteCoverage(*planes_, kind, {model.names[size_t(c.id) - 1]}),
            planes_->planes.at("A"), c.id, c.invert);
        // The planes are stored under the case's own name because planes_ is shared by all cases
        // of the suite, and one case must not overwrite what another reads.
        s.idChannel = std::string(c.name) + "Ids";
        s.coverageChannel = std::string(c.name) + "Coverage";
        planes_->planes[s.idChannel] = presented.ids;
        planes_->planes[s.coverageChannel] = presented.coverage;
    }
    s.id = c.id;
    s.invert = c.invert;
    s.coverage = c.coverage;
    s.depth = c.depth;
    const std::vector<WorldPixel> expected = ExpectedWorld(*planes_, s);
    int kept = 0;
    for (const WorldPixel& p : expected) {
        kept += p.a > 0.0f ? 1 : 0;
    }
    // Guards against an empty comparison: a selection that matches nothing would give two blank
    // images that agree.
    ASSERT_GT(kept, 50);
    // Depth 32 is held to 1e-6; at depth 16 the components are quantised, so a wider tolerance is
    // allowed.
    EXPECT_EQ(CompareToModel(out, expected, c.depth == 32 ? 1e-6f : 2e-3f), 0);
}

// "red box" is object 4 and "green" material 2 in name order, unlike their IDs in the ID passes
// (3 and 3).
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneCryptomatteMatte,
    ::testing::Values(
        NamedCase{"ObjectByName", {"--name", "red box"}, false, 4, false, false, 32},
        NamedCase{"ObjectByNumber",
                  {"--id-source", "cryptomatte", "--id", "4"},
                  false,
                  4,
                  false,
                  false,
                  32},
        NamedCase{"ObjectByNameWithCoverage",
                  {"--name", "green sphere", "--coverage"},
                  false,
                  3,
                  false,
                  true,
                  32},
        NamedCase{"InvertedByNumberWithCoverage",
                  {"--id-source", "cryptomatte", "--id", "1", "--invert", "--coverage"},
                  false,
                  1,
                  true,
                  true,
                  32},
        NamedCase{"MaterialByNameWithCoverageDepth16",
                  {"--channel", "material", "--name", "green", "--coverage", "--depth", "16"},
                  true,
                  2,
                  false,
                  true,
                  16}),
    [](const ::testing::TestParamInfo<NamedCase>& p) { return p.param.name; });

TEST_F(SceneCryptomatte, PickNamesTheObjectUnderTheClick) {
    // A pixel well inside the green sphere (object 4 of the ID pass, 3 by name).
    int at = -1;
    const std::vector<float>& ids = planes_->planes.at("ObjectID");
    for (int y = 2; y < 88 && at < 0; ++y) {
        for (int x = 2; x < 158 && at < 0; ++x) {
            bool inside = true;
            for (int d = -2; d <= 2; ++d) {
                inside &=
                    ids[size_t(y * 160 + x + d)] == 4.0f && ids[size_t((y + d) * 160 + x)] == 4;
            }
            at = inside ? y * 160 + x : -1;
        }
    }
    ASSERT_GE(at, 0);
    const std::string x = std::to_string(at % 160), y = std::to_string(at / 160);
    RunResult r = Run({"pick", "{scene}", "--at", x + "," + y, "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Layer Coordinates: " + x + ", " + y +
                         "\nObject ID = 3\nName: green sphere\nID Selection: 3\n");
    // Outside the layer: no ID, and the selection keeps its number and name.
    r = Run({"pick", "{scene}", "--at", "-1,0", "--id-source", "cryptomatte", "--id", "7"});
    EXPECT_EQ(r.out, "Layer Coordinates: -1, 0\nObject ID not available\nName: yellow box\n"
                     "ID Selection: 7\n");
    // From the ID pass: its number, named by the Cryptomatte layer beside it.
    r = Run({"pick", "{scene}", "--at", x + "," + y});
    EXPECT_EQ(r.out, "Layer Coordinates: " + x + ", " + y +
                         "\nObject ID = 4\nName: green sphere\nID Selection: 4\n");

    // With a selection the click still reports the object under it, never the selection's ID;
    // outside the layer ID Selection stays the selection's (the smallest chosen).
    r = Run({"pick", "{scene}", "--at", x + "," + y, "--name", "red box", "--name", "yellow box"});
    EXPECT_EQ(r.out, "Layer Coordinates: " + x + ", " + y +
                         "\nObject ID = 3\nName: green sphere\nID Selection: 3\n");
    r = Run({"pick", "{scene}", "--at", "-1,0", "--name", "yellow box", "--name", "red*"});
    EXPECT_EQ(r.out, "Layer Coordinates: -1, 0\nObject ID not available\nName: red box\n"
                     "ID Selection: 4\n");
}

TEST_F(SceneCryptomatte, ChoosingByNameAndSourceFailsClearly) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        // Matched as a part of the output, so a case may give just the piece that identifies its
        // error.
        std::string message;
    } cases[] = {
        {"unknown name",
         {"render", "{scene}", "-o", "{out}", "--name", "red bx"},
         1,
         "--name red bx: " + dir_->path("scene.exr") +
             " (Cryptomatte layer CryptoObject) has no object of that name; the nearest: \"red "
             "box\""},
        {"name from the ID pass",
         {"render", "{scene}", "-o", "{out}", "--name", "red box", "--id-source", "index"},
         2,
         "--name red box: names come from Cryptomatte, not with --id-source index"},
        {"name and number",
         {"render", "{scene}", "-o", "{out}", "--name", "red box", "--id", "2"},
         2,
         "--id excludes --name"},
        {"pattern without a match",
         {"render", "{scene}", "-o", "{out}", "--name", "red*", "--name", "purple*"},
         1,
         "--name purple*: " + dir_->path("scene.exr") +
             " (Cryptomatte layer CryptoObject) has no object whose name matches it"},
        {"unknown exclude",
         {"render", "{scene}", "-o", "{out}", "--exclude", "red bx"},
         1,
         "--exclude red bx: " + dir_->path("scene.exr") +
             " (Cryptomatte layer CryptoObject) has no object of that name; the nearest: \"red "
             "box\""},
        {"exclude from the ID pass",
         {"render", "{scene}", "-o", "{out}", "--exclude", "red box", "--id-source", "index"},
         2,
         "--exclude red box: names come from Cryptomatte, not with --id-source index"},
        {"a list that is no list",
         {"render", "{scene}", "-o", "{out}", "--id", "2,,5"},
         1,
         "--id 2,,5: expected a whole number, or several separated by commas (2,5,9)"},
        {"an ID of a list beyond the range",
         {"render", "{scene}", "-o", "{out}", "--id", "2,40000"},
         1,
         "--id 40000: outside the valid range 0 to 32000"},
        {"unknown source",
         {"render", "{scene}", "-o", "{out}", "--id-source", "hash"},
         2,
         "--id-source"},
        {"unknown layer",
         {"render", "{scene}", "-o", "{out}", "--name", "red", "--crypto-layer", "CryptoAsset"},
         1,
         "--crypto-layer CryptoAsset: " + dir_->path("scene.exr") +
             " has no Cryptomatte layer of that name (it has CryptoObject, CryptoMaterial)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            // All cases name the same output file, and none may create it: the check of the folder
            // after the loop covers them together.
            a = a == "{out}" ? dir_->path("never.exr") : a;
        }
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // Exactly one newline means that the error is a single line, with no usage text or second
        // message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    }
    // Relies on the other tests of this suite writing nothing into dir_. The parameterised matte
    // cases do write files, but into the folder of their own suite's set-up.
    EXPECT_EQ(dir_->files(), (std::vector<std::string>{"scene.exr"}));
}

TEST(SceneWithoutCryptomatte, CryptomatteSourceIsRefusedAndNamesListsThePassUnnamed) {
    TempDir dir;
    ASSERT_EQ(RunHost({"sample", "-o", dir.path("s.exr"), "--size", "32x18", "--no-cryptomatte"})
                  .exitCode,
              0);
    EXPECT_FALSE(ReadExrPlanes(dir.path("s.exr")).has("CryptoObject00.R"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", dir.path("s.exr"), "-o", dir.path("m.exr"),
                                   "--id-source", "cryptomatte"},
          std::vector<std::string>{"names", dir.path("s.exr"), "--id-source", "cryptomatte"}}) {
        const RunResult r = RunHost(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err, "zarnith-host: " + dir.path("s.exr") +
                             " has no Cryptomatte layer of object IDs (one whose name ends in "
                             "CryptoObject, or --crypto-layer)\n");
    }
    // Under auto, the ID pass's numbers with their pixels, and nothing to name them by.
    const ExrPlanes planes = ReadExrPlanes(dir.path("s.exr"));
    std::map<int, size_t> pixels;
    for (const float id : planes.planes.at("ObjectID")) {
        pixels[int(id)] += id != 0.0f ? 1 : 0;
    }
    std::string listing;
    for (const auto& [id, n] : pixels) {
        listing += id != 0 ? std::to_string(id) + "\t\t" + std::to_string(n) + "\n" : "";
    }
    EXPECT_GE(pixels.size(), 5u);
    const RunResult r = RunHost({"names", dir.path("s.exr")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
}

// The quality Cryptomatte is for: edges between objects weighted by each object's own coverage.
TEST(SceneCryptomatteQuality, CoverageEdgesAreCloserToTheExactMatteThanTheIndexPasss) {
    TempDir dir;
    WriteSample(dir.path("scene.exr"), "320x180");
    const ExrPlanes in = ReadExrPlanes(dir.path("scene.exr"));
    const struct {
        const char* name;
        int passId; // in the ID pass
    } objects[] = {{"red sphere", 1},   {"blue sphere", 2}, {"red box", 3},
                   {"green sphere", 4}, {"green slab", 5},  {"small blue sphere", 6},
                   {"yellow box", 7}};
    for (const auto& o : objects) {
        const std::string soft = dir.path("soft.exr"), hard = dir.path("hard.exr");
        // Two mattes of the same object: this one is chosen by name and weighted by coverage, the
        // second by its number in the ID pass with hard edges. The numbers differ between the two
        // sources, hence passId in the table.
        ASSERT_EQ(RunHost({"render", dir.path("scene.exr"), "-o", soft, "-q", "--exr-type", "float",
                           "--name", o.name, "--coverage"})
                      .exitCode,
                  0);
        ASSERT_EQ(RunHost({"render", dir.path("scene.exr"), "-o", hard, "-q", "--exr-type", "float",
                           "--id", std::to_string(o.passId)})
                      .exitCode,
                  0);
        // The reference is the object's coverage as the file's own planes give it, so neither of
        // the two rendered mattes serves as the measure for the other.
        const std::vector<float> exact = CryptomatteCoverage(in, "CryptoObject", {o.name});
        const std::vector<float> a = ReadExrPlanes(soft).planes.at("A");
        const std::vector<float> b = ReadExrPlanes(hard).planes.at("A");
        double softError = 0, hardError = 0;
        int edge = 0;
        for (size_t i = 0; i < exact.size(); ++i) {
            // Just partly covered pixels are counted. Fully covered and empty pixels would add
            // nothing to tell the two mattes apart.
            if (exact[i] > 0.0f && exact[i] < 1.0f) {
                softError += std::abs(a[i] - exact[i]);
                hardError += std::abs(b[i] - exact[i]);
                ++edge;
            }
        }
        ASSERT_GT(edge, 20) << o.name;
        // Handled apart because the ratio below would divide by zero.
        if (hardError == 0.0) {
            // Its edges border the background only, where the ID pass's matte is exact too.
            std::printf("edge error, Cryptomatte coverage / ID pass: %-18s both exact (%d edge "
                        "pixels, none shared with another object)\n",
                        o.name, edge);
            // The bound grows with the number of edge pixels, so it allows a mean error of 1e-6
            // for each: 0.00005 in total for 50 of them.
            EXPECT_LE(softError, 1e-6 * edge) << o.name;
            continue;
        }
        const double ratio = softError / hardError;
        std::printf("edge error, Cryptomatte coverage / ID pass: %-18s %.3f (%d edge pixels, mean "
                    "%.4f against %.4f)\n",
                    o.name, ratio, edge, softError / edge, hardError / edge);
        // The summed error with coverage may be at most 60 % of the hard matte's: if the hard
        // edges are off by 10 in total, the soft ones may be off by 6.
        EXPECT_LE(ratio, 0.6) << o.name;
    }
}

// --- Files written here ------------------------------------------------------------------------

// A 4 x 1 layer: "left" over the two left pixels, "right" over the two right ones, wholly.
TestExr LeftAndRight(std::map<std::string, std::string> attributes) {
    TestExr e;
    e.width = 4;
    e.height = 1;
    // The pixels store the name's hash as a float, which is what lets a name be found again even
    // in a file without a manifest.
    const float left = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("left"));
    const float right = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("right"));
    const std::vector<float> one(4, 1.0f), zero(4, 0.0f);
    // The layer's R and G are the ID and coverage of rank 0, B and A those of rank 1. Rank 1 is
    // zero throughout, so no pixel is shared by two objects.
    e.channels = {{"R", Imf::FLOAT, one, 0},
                  {"G", Imf::FLOAT, one, 0},
                  {"B", Imf::FLOAT, one, 0},
                  {"A", Imf::FLOAT, one, 0},
                  {"CryptoObject00.R", Imf::FLOAT, {left, left, right, right}, 0},
                  {"CryptoObject00.G", Imf::FLOAT, one, 0},
                  {"CryptoObject00.B", Imf::FLOAT, zero, 0},
                  {"CryptoObject00.A", Imf::FLOAT, zero, 0}};
    // The group's key is the first seven hex digits of the layer name's hash, as the Cryptomatte
    // convention has it.
    const std::string key =
        "cryptomatte/" + layerio::HexId(layerio::MurmurHash3_32("CryptoObject")).substr(0, 7) + "/";
    e.attributes = {{key + "name", "CryptoObject"}};
    // The caller gives attribute names without the prefix: "manifest" is stored as this key
    // followed by "manifest". A "name" given here would replace the layer's name.
    for (const auto& [name, value] : attributes) {
        e.attributes[key + name] = value;
    }
    return e;
}

TEST(CryptomatteFile, NamesFromTheManifestBesideTheFileOrFromTheNamesHashes) {
    TempDir dir;
    {
        // The unnamed stream closes at the end of the statement, so the manifest is complete on
        // disk before the program reads it.
        std::ofstream(dir.path("objects.json"))
            << "{\"right\": \"6a7c91ff\", \"left\": \"a94a3318\"}";
    }
    WriteTestExr(dir.path("beside.exr"), LeftAndRight({{"manif_file", "objects.json"}}));
    WriteTestExr(dir.path("bare.exr"), LeftAndRight({}));
    RunResult r = RunHost({"names", dir.path("beside.exr")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\tleft\t2\n2\tright\t2\n");
    // Without a manifest the IDs are listed by their hex IDs, in their order, and still found by
    // name through the name's hash.
    r = RunHost({"names", dir.path("bare.exr")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The numbers depend on the manifest: "left" is 1 in the file with one and 2 here, where
    // a94a3318 sorts after 6a7c91ff. That is why the renders below choose by name.
    EXPECT_EQ(r.out, "1\t6a7c91ff\t2\n2\ta94a3318\t2\n");
    for (const char* file : {"beside.exr", "bare.exr"}) {
        const std::string out = dir.path(std::string(file) + ".matte.exr");
        r = RunHost({"render", dir.path(file), "-o", out, "-q", "--name", "left"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Can be compared exactly, because every pixel is wholly covered and its alpha is
        // therefore 0 or 1.
        EXPECT_EQ(ReadExrPlanes(out).planes.at("A"), (std::vector<float>{1, 1, 0, 0})) << file;
    }
}

// A frame of four pixels of Cryptomatte names (two each of `pixels`), its manifest naming
// `manifest`: the frame's numbers are the manifest's order by name.
TestExr NamedFrame(const std::vector<std::string>& pixels,
                   const std::vector<std::string>& manifest) {
    TestExr e = LeftAndRight({});
    std::vector<float> ids;
    for (const std::string& name : pixels) {
        const float id = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32(name));
        ids.insert(ids.end(), {id, id});
    }
    e.channels[4].values = ids;
    e.attributes.clear();
    for (const auto& [key, value] : layerio::CryptomatteAttributes("CryptoObject", manifest)) {
        e.attributes[key] = value;
    }
    return e;
}

// Over a sequence, a number stands for the name it has in the first frame: in frame 2, where an
// object that sorts first has come in, `--id 1` still chooses "left", as `--name left` does, and
// the program says so once.
TEST(CryptomatteFile, ANumberInASequenceStandsForItsNameInTheFirstFrame) {
    TempDir dir;
    WriteTestExr(FrameName(dir.path("shot.%04d.exr"), 1),
                 NamedFrame({"left", "right"}, {"left", "right"}));
    WriteTestExr(FrameName(dir.path("shot.%04d.exr"), 2),
                 NamedFrame({"aaa", "left"}, {"aaa", "left", "right"}));
    const std::string input = dir.path("shot.%04d.exr");
    RunResult r = RunHost(
        {"render", input, "-o", dir.path("byid.%04d.exr"), "--frames", "1-2", "--id", "1", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "zarnith-host: note: --id 1 stands for the names in frame 1 (left): "
                     "Cryptomatte numbers are made per frame, so every frame is chosen by these "
                     "names\n");
    r = RunHost({"render", input, "-o", dir.path("byname.%04d.exr"), "--frames", "1-2", "--name",
                 "left", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int frame : {1, 2}) {
        EXPECT_EQ(ReadExrPlanes(FrameName(dir.path("byid.%04d.exr"), frame)).planes.at("A"),
                  ReadExrPlanes(FrameName(dir.path("byname.%04d.exr"), frame)).planes.at("A"))
            << frame;
    }
    EXPECT_EQ(ReadExrPlanes(FrameName(dir.path("byid.%04d.exr"), 2)).planes.at("A"),
              (std::vector<float>{0, 0, 1, 1}));
    // A farm job decides once, at submission: its tasks get the names, and a pattern that no
    // frame's names match is refused before anything is submitted.
    r = RunHost({"render", input, "-o", dir.path("farm.%04d.exr"), "--frames", "1-2", "--id", "1",
                 "--farm", "slurm", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" --name left "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" --id "), std::string::npos) << r.out;
    r = RunHost({"render", input, "-o", dir.path("farm.%04d.exr"), "--frames", "1-2", "--name",
                 "zz*", "--farm", "slurm", "--dry-run"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zarnith-host: --name zz*: no frame of 1-2 has a name that matches it\n");
    // One file: the numbers are that file's, and nothing is said.
    r = RunHost({"render", FrameName(input, 2), "-o", dir.path("one.exr"), "--id", "1", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadExrPlanes(dir.path("one.exr")).planes.at("A"), (std::vector<float>{1, 1, 0, 0}));
}

// A pattern over a sequence is decided before a frame is written: one that matches a name in no
// frame (by its manifest, or by the frame's own IDs where it has none) writes nothing and exits
// 1; one that matches in some frame only renders every frame; with --keep-going, as a farm task
// renders its chunk, an unmatched pattern leaves empty mattes and exits 0.
TEST(CryptomatteFile, APatternOverASequenceIsDecidedBeforeAnyFrameIsWritten) {
    TempDir dir;
    const std::string input = dir.path("b.%04d.exr");
    WriteTestExr(FrameName(input, 1), NamedFrame({"left", "right"}, {"left", "right"}));
    WriteTestExr(FrameName(input, 2), LeftAndRight({})); // no manifest: names from its IDs
    WriteTestExr(FrameName(input, 3), NamedFrame({"tree_1", "left"}, {"left", "tree_1"}));
    const struct {
        std::vector<std::string> flags;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"--name", "*", "--exclude", "nomatch*"},
         1,
         "zarnith-host: --exclude nomatch*: no frame of 1-3 has a name that matches it\n"},
        {{"--name", "zz*"},
         1,
         "zarnith-host: --name zz*: no frame of 1-3 has a name that matches it\n"},
        {{"--name", "tree_*"}, 0, "?"}, // the frames without one say so
        {{"--name", "6a7c*"}, 0, "?"},  // frame 2's hex name of "right", found by its IDs
        {{"--name", "zz*", "--keep-going"}, 0, "?"},
    };
    for (const auto& c : cases) {
        std::string name = std::to_string(&c - cases);
        name += ".%04d.png";
        const std::string out = dir.path(name);
        std::vector<std::string> args = {"render", input, "-o", out, "--frames", "1-3", "-q"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = RunHost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.flags.front() << " " << r.err;
        if (c.err != "?") {
            EXPECT_EQ(r.err, c.err) << c.flags.front();
        }
        for (int frame = 1; frame <= 3; ++frame) {
            EXPECT_EQ(std::filesystem::exists(FrameName(out, frame)), c.exitCode == 0)
                << c.flags.front() << " frame " << frame;
        }
    }
}

// A manif_file is read only from the EXR's own folder, also through links: one to a manifest
// outside it (or a link to such a link) is refused, one to a manifest inside it is read.
TEST(CryptomatteFile, AManifestLinkLeadingOutsideTheFolderIsRefused) {
    TempDir dir;
    // The EXR will lie in "shot", with one manifest above that folder and one in a folder below
    // it.
    std::filesystem::create_directories(dir.path("shot/sub"));
    for (const char* at : {"outside.json", "shot/sub/inside.json"}) {
        std::ofstream(dir.path(at)) << "{\"right\": \"6a7c91ff\", \"left\": \"a94a3318\"}";
    }
    // A relative link is resolved from the folder it lies in, so this one leads from "shot" up to
    // the outer manifest.
    std::filesystem::create_symlink("../outside.json", dir.path("shot/out.json"));
    // This link's direct target is inside the folder; just following the chain to its end shows
    // that it leads out.
    std::filesystem::create_symlink("out.json", dir.path("shot/chained.json"));
    std::filesystem::create_symlink(dir.path("outside.json"), dir.path("shot/absolute.json"));
    // The counterpart that has to work: a link is not refused for being a link, but for where it
    // ends.
    std::filesystem::create_symlink("sub/inside.json", dir.path("shot/in.json"));
    const struct {
        const char* manifest;
        int exitCode;
    } cases[] = {{"out.json", 1}, {"chained.json", 1}, {"absolute.json", 1}, {"in.json", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        // The same EXR is written anew for each case, with nothing changed but the manifest it
        // points to.
        WriteTestExr(dir.path("shot/l.exr"), LeftAndRight({{"manif_file", c.manifest}}));
        const RunResult r = RunHost({"names", dir.path("shot/l.exr")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(r.out, "1\tleft\t2\n2\tright\t2\n");
        } else {
            EXPECT_EQ(r.err, "zarnith-host: " + dir.path("shot/l.exr") +
                                 ": Cryptomatte layer CryptoObject: manif_file " + c.manifest +
                                 " lies outside the file's folder\n");
        }
    }
}

TEST(CryptomatteFile, NamesAndPickShowAManifestNameEscaped) {
    // A name holding a terminal's escape sequence, a newline and a tab: shown as \xNN, so that it
    // neither acts on the terminal nor forges a line of the listing.
    const std::string evil = "le\x1B[2Jft\n2\tforged";
    // Each control character becomes a backslash, an x and two hex digits. After the newline's
    // "\x0A" the 2 is the name's own next character.
    const std::string shown = "le\\x1B[2Jft\\x0A2\\x09forged";
    // The odd name is given the ID of "left", so it labels the two left pixels although its own
    // hash would be a different one. Building the text with the JSON library escapes the control
    // characters in the file, and they come back when the manifest is parsed.
    nlohmann::json manifest = {{evil, Hex(layerio::CryptomatteIdBitsOfName("left"))},
                               {"right", Hex(layerio::CryptomatteIdBitsOfName("right"))}};
    TempDir dir;
    WriteTestExr(dir.path("evil.exr"), LeftAndRight({{"manifest", manifest.dump()}}));
    RunResult r = RunHost({"names", dir.path("evil.exr")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The odd name begins with "l" and so sorts before "right" as number 1. The listing keeps its
    // two lines, although the name holds text laid out like another one.
    EXPECT_EQ(r.out, "1\t" + shown + "\t2\n2\tright\t2\n");
    r = RunHost({"pick", dir.path("evil.exr"), "--at", "0,0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Layer Coordinates: 0, 0\nObject ID = 1\nName: " + shown + "\nID Selection: 1\n");
    r = RunHost({"render", dir.path("evil.exr"), "-o", dir.path("m.png"), "--name", "nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the nearest: \"right\", \"" + shown + "\""), std::string::npos) << r.err;
    // A raw newline from the quoted name would show up here as a second line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Rank-0 coverage above the pixel's alpha counts as the whole pixel (the share is clamped to 1),
// and a rank-0 ID with no coverage is no object there: neither matted nor counted by `names`.
TEST(CryptomatteFile, CoverageAboveAlphaIsClampedAndAnUncoveredIdDoesNotCount) {
    TestExr e = LeftAndRight({});
    const float left = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("left"));
    const float right = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("right"));
    for (TestChannel& c : e.channels) {
        if (c.name == "A") {
            // Pixel by pixel: 0 is wholly "left"; 1 is "left" with more coverage than alpha; 2
            // carries the ID of "left" but no coverage; 3 is wholly "right". "left" therefore
            // counts two pixels and not three.
            c.values = {1.0f, 0.5f, 1.0f, 1.0f};
        } else if (c.name == "CryptoObject00.R") {
            c.values = {left, left, left, right};
        } else if (c.name == "CryptoObject00.G") {
            c.values = {1.0f, 0.8f, 0.0f, 1.0f}; // pixel 1: 0.8 of a pixel whose alpha is 0.5
        }
    }
    TempDir dir;
    WriteTestExr(dir.path("c.exr"), e);
    RunResult r = RunHost({"names", dir.path("c.exr")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\t6a7c91ff\t1\n2\ta94a3318\t2\n"); // "right", then "left"
    // Both runs must give the same alphas: the clamped share of pixel 1 is a whole 1, so weighting
    // by it changes nothing.
    for (const bool coverage : {false, true}) {
        SCOPED_TRACE(coverage ? "--coverage" : "without coverage");
        // Depth 32 keeps the alpha of 0.5 exact; 8 bits have no step for it, as it would be 127.5.
        std::vector<std::string> args = {"render", dir.path("c.exr"), "-o",   dir.path("m.exr"),
                                         "-q",     "--name",          "left", "--depth",
                                         "32"};
        if (coverage) {
            args.push_back("--coverage");
        }
        r = RunHost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Premultiplied output: pixel 1 keeps its alpha of 0.5 whole (not 0.8, its coverage).
        EXPECT_EQ(ReadExrPlanes(dir.path("m.exr")).planes.at("A"),
                  (std::vector<float>{1.0f, 0.5f, 0.0f, 0.0f}));
    }
}

// Inverted with coverage, a pixel counts as wholly chosen when the chosen coverage falls short of
// its alpha by less than 1/1024 of it (renderers sum sample weights in floats), and is cleared; one
// short by more is partly chosen. Pixel 0 is short by 2^-12 (whole: cleared), pixels 1 and 3 by
// 2^-8 (partial): pixel 1, beside the whole one, keeps a - s = 2^-8, pixel 3, with no wholly
// chosen neighbour, keeps its alpha. Neither an exact test (s >= a) nor a looser one would give
// this matte.
TEST(CryptomatteFile, InvertedCoverageCountsAPixelWithin1024thOfItsAlphaAsWhollyChosen) {
    TestExr e = LeftAndRight({});
    const float left = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("left"));
    const float right = layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("right"));
    const float whole = 1.0f - std::ldexp(1.0f, -12);
    const float partial = 1.0f - std::ldexp(1.0f, -8);
    for (TestChannel& c : e.channels) {
        if (c.name == "CryptoObject00.R") {
            c.values = {left, left, right, left};
        } else if (c.name == "CryptoObject00.G") {
            c.values = {whole, partial, 1.0f, partial};
        }
    }
    TempDir dir;
    WriteTestExr(dir.path("c.exr"), e);
    // Pixel 1's alpha of 1 x 2^-8 at each depth: at 8 bits 255 x 2^-8 rounds to 1.
    const struct {
        const char* depth;
        float kept;
    } depths[] = {{"8", 1.0f / 255.0f}, {"16", std::ldexp(1.0f, -8)}, {"32", std::ldexp(1.0f, -8)}};
    for (const auto& d : depths) {
        SCOPED_TRACE(std::string("depth ") + d.depth);
        const RunResult r =
            RunHost({"render", dir.path("c.exr"), "-o", dir.path("m.exr"), "-q", "--exr-type",
                     "float", "--name", "left", "--invert", "--coverage", "--depth", d.depth});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadExrPlanes(dir.path("m.exr")).planes.at("A"),
                  (std::vector<float>{0.0f, d.kept, 1.0f, 1.0f}));
    }
}

TEST(CryptomatteFile, MoreIdsThanTheControlOrChannelCanChooseIsAnError) {
    // Each limit is tried at its last allowed count and at one more. The IDs have no manifest
    // entries, which is the "0 in its manifest" of the messages.
    const struct {
        const char* channel;
        int ids;
        int exitCode;
        const char* message;
    } cases[] = {
        {"object", 32000, 0, ""},
        {"object", 32001, 1,
         "Cryptomatte layer CryptoObject has 32001 object IDs (0 in its manifest), more than the "
         "32000 that can be chosen"},
        {"material", 255, 0, ""},
        {"material", 256, 1,
         "Cryptomatte layer CryptoMaterial has 256 material IDs (0 in its manifest), more than the "
         "255 that can be chosen"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The first letter of the channel tells the two apart: 'o' gives "CryptoObject", anything
        // else "CryptoMaterial".
        const std::string layer =
            std::string("Crypto") + (c.channel[0] == 'o' ? "Object" : "Material");
        TestExr e;
        // One pixel for each ID in a single row, so each ID counts one pixel and the listing has
        // as many lines as the image has columns.
        e.width = c.ids;
        e.height = 1;
        std::vector<float> ids, one(size_t(c.ids), 1.0f), zero(size_t(c.ids), 0.0f);
        for (int i = 0; i < c.ids; ++i) {
            // 0x3F800000 is 1.0, and each step up is the next float. Even 32000 steps end just
            // above 1.003, far from the next exponent.
            ids.push_back(FromBits(0x3F800000u + uint32_t(i))); // distinct, finite, normal
        }
        // The IDs are stored as full floats because neighbouring values would become equal as half
        // floats; the ones and zeros lose nothing in that form.
        e.channels = {{"R", Imf::HALF, one, 0},
                      {"G", Imf::HALF, one, 0},
                      {"B", Imf::HALF, one, 0},
                      {layer + "00.R", Imf::FLOAT, ids, 0},
                      {layer + "00.G", Imf::HALF, one, 0},
                      {layer + "00.B", Imf::FLOAT, zero, 0},
                      {layer + "00.A", Imf::HALF, zero, 0}};
        e.attributes = {{"cryptomatte/0000000/name", layer}};
        WriteTestExr(dir.path("many.exr"), e);
        const RunResult r = RunHost({"names", dir.path("many.exr"), "--channel", c.channel});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.channel << " " << c.ids << ": " << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.ids);
            // The first 16 characters are the whole first line, 13 with its newline, and the first
            // three of the second. They show that the lowest bit pattern gets number 1.
            EXPECT_EQ(r.out.substr(0, 16), "1\t3f800000\t1\n2\t3");
        } else {
            EXPECT_EQ(r.err, "zarnith-host: " + dir.path("many.exr") + ": " + c.message + "\n");
        }
    }
}

// A layer of 20 rank layers (40 ranks) over 1000 named objects: rank r of pixel p holds object
// (p + r) % 1000 with coverage 1/40, so that every rank matters to the matte of any object.
TestExr FortyRanks(int width, int height) {
    constexpr int Ranks = 40;
    const size_t count = size_t(width) * size_t(height);
    TestExr e;
    e.width = width;
    e.height = height;
    const std::vector<float> one(count, 1.0f);
    e.channels = {{"R", Imf::HALF, one, 0},
                  {"G", Imf::HALF, one, 0},
                  {"B", Imf::HALF, one, 0},
                  {"A", Imf::HALF, one, 0}};
    nlohmann::json manifest = nlohmann::json::object();
    std::vector<float> idOf;
    for (int o = 0; o < 1000; ++o) {
        char name[16];
        std::snprintf(name, sizeof name, "obj_%05d", o);
        const uint32_t bits = layerio::CryptomatteIdBitsOfName(name);
        manifest[name] = layerio::HexId(bits);
        idOf.push_back(FromBits(bits));
    }
    for (int layer = 0; layer < Ranks / 2; ++layer) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "CryptoObject%02d.", layer);
        std::vector<float> ids[2], coverage(count, 1.0f / Ranks);
        for (int k = 0; k < 2; ++k) {
            for (size_t p = 0; p < count; ++p) {
                ids[k].push_back(idOf[(p + size_t(2 * layer + k)) % 1000]);
            }
        }
        e.channels.push_back({std::string(prefix) + "R", Imf::FLOAT, ids[0], 0});
        e.channels.push_back({std::string(prefix) + "G", Imf::FLOAT, coverage, 0});
        e.channels.push_back({std::string(prefix) + "B", Imf::FLOAT, ids[1], 0});
        e.channels.push_back({std::string(prefix) + "A", Imf::FLOAT, coverage, 0});
    }
    const std::string key =
        "cryptomatte/" + layerio::HexId(layerio::MurmurHash3_32("CryptoObject")).substr(0, 7) + "/";
    e.attributes = {{key + "name", "CryptoObject"}, {key + "manifest", manifest.dump()}};
    return e;
}

TEST(CryptomatteFile, EveryRankOfALayerOfFortyRanksCountsInTheMatteAndTheReadout) {
    // 200 x 100 pixels: read in more than one band of rows.
    constexpr int Width = 200, Height = 100, Ranks = 40, Object = 20;
    TempDir dir;
    WriteTestExr(dir.path("forty.exr"), FortyRanks(Width, Height));
    const RunResult r =
        RunHost({"render", dir.path("forty.exr"), "-o", dir.path("m.exr"), "-q", "--name",
                 "obj_00020", "--coverage", "--id-source", "cryptomatte", "--depth", "32"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected matte from the construction: 1/40 for each rank that holds the object.
    std::vector<float> expected(size_t(Width) * Height, 0.0f);
    for (size_t p = 0; p < expected.size(); ++p) {
        for (size_t rank = 0; rank < size_t(Ranks); ++rank) {
            if ((p + rank) % 1000 == size_t(Object)) {
                expected[p] += 1.0f / Ranks;
            }
        }
    }
    const std::vector<float> alpha = ReadExrPlanes(dir.path("m.exr")).planes.at("A");
    ASSERT_EQ(alpha.size(), expected.size());
    size_t kept = 0, wanted = 0, mismatches = 0;
    double sum = 0, wantedSum = 0;
    for (size_t p = 0; p < alpha.size(); ++p) {
        kept += alpha[p] > 0.0f ? 1 : 0;
        wanted += expected[p] > 0.0f ? 1 : 0;
        sum += alpha[p];
        wantedSum += expected[p];
        if (std::abs(alpha[p] - expected[p]) > 1e-6f && mismatches++ < 5) {
            ADD_FAILURE() << "pixel " << p << ": " << alpha[p] << ", expected " << expected[p];
        }
    }
    EXPECT_EQ(kept, wanted);
    EXPECT_NEAR(sum, wantedSum, 1e-3);

    // The readout of a pixel in the last band lists all 40 ranks, rank 0 first.
    RunningViewer viewer({dir.path("forty.exr"), "--id-source", "cryptomatte"});
    const int x = 7, y = Height - 1;
    const nlohmann::json hover = viewer.post("/api/hover", {{"frame", 0}, {"x", x}, {"y", y}});
    const nlohmann::json& ranks = hover.at("object").at("ranks");
    ASSERT_EQ(ranks.size(), size_t(Ranks)) << hover.dump();
    for (size_t rank = 0; rank < ranks.size(); ++rank) {
        char name[16];
        std::snprintf(name, sizeof name, "obj_%05zu", (size_t(y) * Width + x + rank) % 1000);
        EXPECT_EQ(ranks[rank].at("name"), name) << rank;
        EXPECT_FLOAT_EQ(ranks[rank].at("coverage").get<float>(), 1.0f / Ranks) << rank;
    }
}

TEST(CryptomatteFile, RanksInAPartOfASmallerWindowGiveNoMatteOutsideIt) {
    // The colour over 40 x 30 pixels in part 0; both ranks of the Cryptomatte layer in part 1,
    // whose data window is 20 x 16 of them: "near" at rank 0 (coverage 0.625), "far" at rank 1
    // (0.375). Outside part 1's window no rank holds anything.
    constexpr int W = 40, H = 30;
    const Imath::Box2i inner({10, 5}, {29, 20});
    const size_t innerCount =
        size_t(inner.max.x - inner.min.x + 1) * (inner.max.y - inner.min.y + 1);
    TestExr e;
    e.width = W;
    e.height = H;
    e.partWindows[1] = inner;
    const std::vector<float> one(size_t(W) * H, 1.0f);
    e.channels = {{"R", Imf::FLOAT, one, 0},
                  {"G", Imf::FLOAT, one, 0},
                  {"B", Imf::FLOAT, one, 0},
                  {"A", Imf::FLOAT, one, 0}};
    nlohmann::json manifest = nlohmann::json::object();
    float idOf[2];
    const char* const names[2] = {"near", "far"};
    for (int k = 0; k < 2; ++k) {
        const uint32_t bits = layerio::CryptomatteIdBitsOfName(names[k]);
        manifest[names[k]] = layerio::HexId(bits);
        idOf[k] = FromBits(bits);
    }
    e.channels.push_back(
        {"CryptoObject00.R", Imf::FLOAT, std::vector<float>(innerCount, idOf[0]), 1});
    e.channels.push_back(
        {"CryptoObject00.G", Imf::FLOAT, std::vector<float>(innerCount, 0.625f), 1});
    e.channels.push_back(
        {"CryptoObject00.B", Imf::FLOAT, std::vector<float>(innerCount, idOf[1]), 1});
    e.channels.push_back(
        {"CryptoObject00.A", Imf::FLOAT, std::vector<float>(innerCount, 0.375f), 1});
    const std::string key =
        "cryptomatte/" + layerio::HexId(layerio::MurmurHash3_32("CryptoObject")).substr(0, 7) + "/";
    e.attributes = {{key + "name", "CryptoObject"}, {key + "manifest", manifest.dump()}};
    TempDir dir;
    WriteTestExr(dir.path("parts.exr"), e);
    const struct {
        std::vector<std::string> names;
        float inside;
    } cases[] = {{{"near"}, 0.625f}, {{"far"}, 0.375f}, {{"near", "far"}, 1.0f}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {
            "render",     dir.path("parts.exr"), "-o",          dir.path("m.exr"), "-q",
            "--coverage", "--id-source",         "cryptomatte", "--depth",         "32"};
        for (const std::string& n : c.names) {
            args.insert(args.end(), {"--name", n});
        }
        const RunResult r = RunHost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ExrPlanes out = ReadExrPlanes(dir.path("m.exr"));
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const bool in =
                    x >= inner.min.x && x <= inner.max.x && y >= inner.min.y && y <= inner.max.y;
                ASSERT_NEAR(out.at("A", x, y), in ? c.inside : 0.0f, 1e-6f)
                    << c.names.size() << " names, pixel (" << x << ", " << y << ")";
            }
        }
    }
}

// --- A real Blender render -------------------------------------------------------------------

class BlenderCryptomatte : public ::testing::Test {
protected:
    // The render is read once and shared by the tests below, which take references into its planes
    // and do not change them.
    static void SetUpTestSuite() {
        planes_ = new ExrPlanes(ReadExrPlanes(BlenderRender));
        dir_ = new TempDir;
    }
    static void TearDownTestSuite() {
        delete planes_;
        delete dir_;
    }
    static ExrPlanes* planes_;
    static TempDir* dir_;
};
ExrPlanes* BlenderCryptomatte::planes_ = nullptr;
TempDir* BlenderCryptomatte::dir_ = nullptr;

TEST_F(BlenderCryptomatte, NamesListsTheScenesObjectsAndMaterials) {
    const CryptoModel objects = ModelOf(*planes_, "ViewLayer.CryptoObject", "ViewLayer.Combined.A");
    // The objects of the scene (its scene.json), in name order.
    EXPECT_EQ(objects.names, (std::vector<std::string>{"Ball", "Block", "Crate", "Floor", "Globe",
                                                       "Ring", "Spike"}));
    RunResult r = RunHost({"names", BlenderRender, "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, NamesListing(objects));
    EXPECT_GT(objects.pixels[2], 20u); // "Block", mostly hidden
    EXPECT_LT(objects.pixels[2], 200u);

    const CryptoModel materials =
        ModelOf(*planes_, "ViewLayer.CryptoMaterial", "ViewLayer.Combined.A");
    r = RunHost({"names", BlenderRender, "--channel", "material", "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, NamesListing(materials));
    // Every material the scene uses covers pixels, "M_Ground" too, whose manifest hash differs
    // from its pixels' clamped float.
    for (const char* m : {"M_Blue", "M_Gold", "M_Ground", "M_Red"}) {
        const size_t n = size_t(std::find(materials.names.begin(), materials.names.end(), m) -
                                materials.names.begin()) +
                         1;
        ASSERT_LE(n, materials.names.size()) << m;
        EXPECT_GT(materials.pixels[n], 500u) << m;
    }
    EXPECT_EQ(materials.names.size(), 10u); // the manifest's, Blender's defaults included
}

TEST_F(BlenderCryptomatte, MatteByNameIsTheIndexPasssWhereThePixelIsWhollyTheObject) {
    const std::vector<float>& alpha = planes_->planes.at("ViewLayer.Combined.A");
    const std::vector<float>& index = planes_->planes.at("ViewLayer.IndexOB.X");
    const std::vector<float>& rank0 = planes_->planes.at("ViewLayer.CryptoObject00.g");
    // Each pair is the object's name and its number in the index pass, which has nothing to do
    // with its number in name order.
    for (const auto& [name, passIndex] :
         {std::pair{"Ball", 12}, std::pair{"Crate", 13}, std::pair{"Globe", 15}}) {
        const std::string byName = dir_->path("name.exr"), byIndex = dir_->path("index.exr");
        const std::string soft = dir_->path("soft.exr");
        ASSERT_EQ(RunHost({"render", BlenderRender, "-o", byName, "-q", "--exr-type", "float",
                           "--name", name})
                      .exitCode,
                  0);
        ASSERT_EQ(RunHost({"render", BlenderRender, "-o", byIndex, "-q", "--exr-type", "float",
                           "--id", std::to_string(passIndex)})
                      .exitCode,
                  0);
        RunResult r = RunHost({"render", BlenderRender, "-o", soft, "-q", "--exr-type", "float",
                               "--name", name, "--coverage"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<float> a = ReadExrPlanes(byName).planes.at("A");
        const std::vector<float> b = ReadExrPlanes(byIndex).planes.at("A");
        const std::vector<float> c = ReadExrPlanes(soft).planes.at("A");
        int whole = 0, mismatches = 0, softened = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            // A pixel counts as wholly the object's when the rank-0 coverage reaches 99.99 % of
            // alpha and the index pass names the object too. The small slack allows for rounding
            // in the stored coverage, for example 0.99995 at alpha 1.
            if (alpha[i] > 0.0f && rank0[i] >= alpha[i] * 0.9999f && index[i] == float(passIndex)) {
                ++whole;
                // Here all three mattes must agree to the last bit and keep the render's alpha,
                // the coverage one too, since its share is whole.
                mismatches += a[i] == b[i] && a[i] == alpha[i] && c[i] == a[i] ? 0 : 1;
            }
            // Counted over the whole image: pixels that coverage made fainter without clearing
            // them.
            softened += c[i] > 0.0f && c[i] < a[i] ? 1 : 0;
        }
        // Without a minimum, the absence of mismatches could mean that no pixel passed the test
        // above.
        EXPECT_GT(whole, 300) << name;
        EXPECT_EQ(mismatches, 0) << name;
        EXPECT_GT(softened, 20) << name << ": no edge weighted by its coverage";
    }
}

TEST_F(BlenderCryptomatte, CoverageKeepsTheIndexPassAndSaysWhereSoftEdgesAreOrANamedLayerAsks) {
    // Ball is pass index 12 and Cryptomatte number 1. Coverage never moves the IDs to
    // Cryptomatte: without a coverage channel the pass renders as it does without --coverage.
    const std::string hard = dir_->path("hard.exr"), covered = dir_->path("covered.exr");
    ASSERT_EQ(RunHost({"render", BlenderRender, "-o", hard, "-q", "--id", "12"}).exitCode, 0);
    RunResult r =
        RunHost({"render", BlenderRender, "-o", covered, "-q", "--id", "12", "--coverage"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Having no coverage channel is a note and not an error: the exit code stays 0, and the text
    // appears although -q is given.
    EXPECT_EQ(r.err, "zarnith-host: note: " + BlenderRender +
                         " has an object-ID pass (ViewLayer.IndexOB.X) but no coverage channel: "
                         "Use Coverage has nothing to weight the edges with; --id-source "
                         "cryptomatte gives soft edges from its Cryptomatte layer "
                         "ViewLayer.CryptoObject, numbered by name\n");
    // Since there is nothing to weight with, the matte must be identical to the one without
    // --coverage, hard edges included.
    EXPECT_EQ(ReadExrPlanes(covered).planes.at("A"), ReadExrPlanes(hard).planes.at("A"));

    // As the note says: soft edges, by the Cryptomatte number or the name.
    const std::string byNumber = dir_->path("number.exr"), byName = dir_->path("name.exr");
    r = RunHost({"render", BlenderRender, "-o", byNumber, "-q", "--id", "1", "--coverage",
                 "--id-source", "cryptomatte"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = RunHost({"render", BlenderRender, "-o", byName, "-q", "--name", "Ball", "--coverage"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadExrPlanes(byNumber).planes.at("A"), ReadExrPlanes(byName).planes.at("A"));

    // Naming the layer asks for Cryptomatte too: object 1 is "Ball", not pass index 1 (none).
    const std::string byLayer = dir_->path("layer.exr");
    // The layer is given without its "ViewLayer." prefix, and no --id-source is set: the layer's
    // name alone has to switch the source.
    r = RunHost({"render", BlenderRender, "-o", byLayer, "-q", "--id", "1", "--crypto-layer",
                 "CryptoObject"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Overwrites the earlier matte, which was rendered with coverage. This one has hard edges,
    // like the matte it is compared with.
    ASSERT_EQ(RunHost({"render", BlenderRender, "-o", byName, "-q", "--name", "Ball"}).exitCode, 0);
    EXPECT_EQ(ReadExrPlanes(byLayer).planes.at("A"), ReadExrPlanes(byName).planes.at("A"));
}

} // namespace
} // namespace program_test

namespace program_test {
namespace {

TEST(CryptomatteSequence, APatternMatchesInSomeFrameAndAFrameWithoutAMatchSaysSo) {
    // Frame 1 names "apple" beside "left" and "right"; frame 2 only "left" and "right".
    TempDir dir;
    // Hex digits of the ID bits as pixels hold them, so that the manifest entries meet the pixels
    // "left" and "right" in the file.
    const auto hex = [](const char* n) {
        return layerio::HexId(layerio::CryptomatteIdBitsOfName(n));
    };
    // "apple" stands in this manifest but covers no pixel, so "ap*" finds a name here without
    // adding anything to the matte.
    WriteTestExr(
        dir.path("shot.1.exr"),
        LeftAndRight({{"manifest", "{\"apple\":\"" + hex("apple") + "\",\"left\":\"" + hex("left") +
                                       "\",\"right\":\"" + hex("right") + "\"}"}}));
    WriteTestExr(dir.path("shot.2.exr"),
                 LeftAndRight({{"manifest", "{\"left\":\"" + hex("left") + "\",\"right\":\"" +
                                                hex("right") + "\"}"}}));
    // The shared part of both runs; each copies it and adds its own names. The frame number takes
    // the place of %d in the input and output paths.
    const std::vector<std::string> sequence = {
        "render", dir.path("shot.%d.exr"), "-o", dir.path("m.%d.exr"), "--frames", "1-2", "-q"};
    std::vector<std::string> args = sequence;
    args.insert(args.end(), {"--name", "ap*", "--name", "r?ght"});
    RunResult r = RunHost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The note is for frame 2 alone. One matching frame is enough for the pattern to be accepted
    // for the range.
    EXPECT_EQ(r.err, "zarnith-host: note: " + dir.path("shot.2.exr") +
                         ": --name ap* matches no name in this frame, which it leaves out of the "
                         "matte\n");
    for (const char* frame : {"m.1.exr", "m.2.exr"}) {
        // "r?ght" selects "right" in both frames, the two right pixels, so the missing "apple"
        // changes nothing in frame 2.
        EXPECT_EQ(ReadExrPlanes(dir.path(frame)).planes.at("A"), (std::vector<float>{0, 0, 1, 1}))
            << frame;
    }
    // A pattern that no frame of the range matches is an error.
    args = sequence;
    args.insert(args.end(), {"--name", "pear*"});
    r = RunHost(args);
    EXPECT_EQ(r.exitCode, 1);
    // The message speaks of the whole range: one missing frame gives a note, but a pattern that
    // fails in both frames fails the run.
    EXPECT_EQ(r.err, "zarnith-host: --name pear*: no frame of 1-2 has a name that "
                     "matches it\n");
}

TEST(CryptomatteSequence, ANameIsLookedUpInEveryFramesOwnManifest) {
    // Frame 1 names "apple" beside "left" (so "left" is 2); frame 2 names "left" alone (1).
    TempDir dir;
    const std::string apple = layerio::HexId(layerio::CryptomatteIdBitsOfName("apple"));
    const std::string left = layerio::HexId(layerio::CryptomatteIdBitsOfName("left"));
    const std::string right = layerio::HexId(layerio::CryptomatteIdBitsOfName("right"));
    WriteTestExr(dir.path("shot.1.exr"),
                 LeftAndRight({{"manifest", "{\"apple\":\"" + apple + "\",\"left\":\"" + left +
                                                "\",\"right\":\"" + right + "\"}"}}));
    WriteTestExr(
        dir.path("shot.2.exr"),
        LeftAndRight({{"manifest", "{\"left\":\"" + left + "\",\"right\":\"" + right + "\"}"}}));
    const RunResult r = RunHost({"render", dir.path("shot.%d.exr"), "-o", dir.path("m.%d.exr"),
                                 "--frames", "1-2", "-j", "2", "-q", "--name", "left"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* frame : {"m.1.exr", "m.2.exr"}) {
        // If the number from frame 1 were kept, frame 2 would select its number 2, "right", and
        // give 0, 0, 1, 1.
        EXPECT_EQ(ReadExrPlanes(dir.path(frame)).planes.at("A"), (std::vector<float>{1, 1, 0, 0}))
            << frame;
    }
}

} // namespace
} // namespace program_test
