// zarnith-host pick: one click as the host sends it; the info panel's lines and the ID Selection
// that results, through both windows and both coordinate conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "support/program_support.h"

namespace program_test {
namespace {

// Runs the host's `pick` command on small EXR files and compares what it prints, its exit code and
// its notes with text built here. The fixture writes one sample scene for the suite and searches
// its ID plane for a click point well inside object 4; the tests then reach that same layer pixel
// through different window, zoom, scroll and placement flags. A test that uses the found point
// must first check that the search succeeded. The tests outside the fixture write tiny files of
// their own, with other channel names or with the object-ID channel left out.
class Pick : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        WriteSample(dir_->path("scene.exr"), "160x90");
        const ExrPlanes p = ReadExrPlanes(dir_->path("scene.exr"));
        // A pixel well inside object 4 (the green sphere cut by the right edge).
        for (int y = 2; y < p.height - 2 && at_.x < 0; ++y) {
            for (int x = 2; x < p.width - 2 && at_.x < 0; ++x) {
                bool inside = true;
                for (int d = -2; d <= 2; ++d) {
                    // Checks a plus shape, five pixels across and five down through (x, y), not
                    // the whole 5 x 5 block.
                    inside &= p.at("ObjectID", x + d, y) == 4.0f && p.at("ObjectID", x, y + d) == 4;
                }
                if (inside) {
                    at_ = {x, y};
                    // Taken from the same pixel as at_, so the material test needs no fixed
                    // material number. The plane holds floats, hence the rounding.
                    material_ = int(std::lround(p.at("MaterialID", x, y)));
                }
            }
        }
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    // The scene's Cryptomatte layers name its ID passes' IDs: the Name line follows the ID.
    static std::string Lines(int x, int y, const std::string& id, const std::string& name,
                             int selection) {
        // The id argument is the whole text of its line, so a caller can pass "Object ID = 4" as
        // well as "Object ID not available".
        return "Layer Coordinates: " + std::to_string(x) + ", " + std::to_string(y) + "\n" + id +
               "\nName: " + name + "\nID Selection: " + std::to_string(selection) + "\n";
    }
    static RunResult PickAt(std::vector<std::string> flags) {
        std::vector<std::string> args = {"pick", dir_->path("scene.exr")};
        args.insert(args.end(), flags.begin(), flags.end());
        return RunHost(args);
    }

    static TempDir* dir_;
    static Imath::V2i at_;
    static int material_;
};
TempDir* Pick::dir_ = nullptr;
Imath::V2i Pick::at_{-1, -1};
int Pick::material_ = 0;

TEST_F(Pick, ReportsTheIdUnderTheClickThroughEitherConversion) {
    ASSERT_GE(at_.x, 0) << "the scene has no pixel well inside object 4";
    const int x = at_.x, y = at_.y;
    // Each case shifts the click so that it lands on layer pixel (x, y) again: click / zoom +
    // scroll - layer position. In the last case that is (x + 4) + 3 - 7 = x across and (y + 3) + 1
    // - 4 = y down, so a term left out or applied in the wrong order gives other coordinates.
    const struct {
        const char* what;
        std::vector<std::string> flags;
    } cases[] = {
        {"composition window, defaults", {"--at", Point(x, y)}},
        {"layer window", {"--at", Point(x, y), "--window", "layer"}},
        {"layer window at 200%", {"--at", Point(2 * x, 2 * y), "--window", "layer", "--zoom", "2"}},
        {"composition scrolled", {"--at", Point(x - 10, y - 5), "--scroll", "10,5"}},
        {"layer placed in the composition",
         {"--at", Point(x + 30, y + 20), "--layer-position", "30,20"}},
        {"composition at 200%, scrolled, layer placed",
         {"--at", Point(2 * (x + 4), 2 * (y + 3)), "--zoom", "2", "--scroll", "3,1",
          "--layer-position", "7,4"}},
    };
    for (const auto& c : cases) {
        const RunResult r = PickAt(c.flags);
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, Lines(x, y, "Object ID = 4", "green sphere", 4)) << c.what;
    }
}

TEST_F(Pick, MaterialChannelAndUnchangedSelectionOutsideTheLayer) {
    ASSERT_GE(at_.x, 0);
    RunResult r = PickAt({"--at", Point(at_.x, at_.y), "--channel", "material"});
    EXPECT_EQ(r.out, Lines(at_.x, at_.y, "Material ID = " + std::to_string(material_), "green",
                           material_));
    // Outside the layer: no ID; the selection keeps the value it had, which no pixel has.
    r = PickAt({"--at", "-3,4", "--id", "17"});
    // Even a click that finds no ID is a successful run; the coordinates are still reported,
    // negative ones included.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Lines(-3, 4, "Object ID not available", "(none)", 17));
    // The layer is 160 wide, so its columns are 0 to 159 and 160 is the first one outside. No --id
    // is given here, and the selection stays 0.
    r = PickAt({"--at", "160,4", "--channel", "material"});
    EXPECT_EQ(r.out, Lines(160, 4, "Material ID not available", "(none)", 0));
}

TEST(PickFile, BlenderPassesOfTheColourLayersViewLayer) {
    TempDir dir;
    TestExr e;
    e.width = 3;
    e.height = 2;
    const std::vector<float> grey(6, 0.5f);
    // Samples run row by row in a 3 x 2 image, so pixel (x, y) is element y * 3 + x: (0, 1) is
    // element 3, object 300, and (2, 0) is element 2, material 7.
    e.channels = {{"ViewLayer.Combined.R", Imf::HALF, grey, 0},
                  {"ViewLayer.Combined.G", Imf::HALF, grey, 0},
                  {"ViewLayer.Combined.B", Imf::HALF, grey, 0},
                  {"ViewLayer.Combined.A", Imf::HALF, grey, 0},
                  {"ViewLayer.IndexOB.X", Imf::FLOAT, {0, 1, 2, 300, 4, 5}, 0},
                  {"ViewLayer.IndexMA.X", Imf::FLOAT, {9, 8, 7, 6, 5, 4}, 0}};
    WriteTestExr(dir.path("blender.exr"), e);
    RunResult r = RunHost({"pick", dir.path("blender.exr"), "--at", "0,1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // No Name line is expected, as the file has no Cryptomatte layers. An ID of 300 also shows
    // that the value is not cut to 8 bits.
    EXPECT_EQ(r.out, "Layer Coordinates: 0, 1\nObject ID = 300\nID Selection: 300\n");
    r = RunHost({"pick", dir.path("blender.exr"), "--at", "2,0", "--channel", "material"});
    EXPECT_EQ(r.out, "Layer Coordinates: 2, 0\nMaterial ID = 7\nID Selection: 7\n");
}

TEST(PickFile, WithoutTheChannelTheEffectSaysSoAndTheProgramNotes) {
    TempDir dir;
    TestExr e;
    e.width = 2;
    e.height = 2;
    // The file does carry a material-ID channel, but `pick` runs without --channel and so looks
    // for object IDs; the material values of 3 must not be used in their place.
    e.channels = {{"R", Imf::FLOAT, {0, 0, 0, 0}, 0},
                  {"G", Imf::FLOAT, {0, 0, 0, 0}, 0},
                  {"B", Imf::FLOAT, {0, 0, 0, 0}, 0},
                  {"materialid", Imf::FLOAT, {3, 3, 3, 3}, 0}};
    WriteTestExr(dir.path("m.exr"), e);
    const RunResult r = RunHost({"pick", dir.path("m.exr"), "--at", "1,1"});
    // Exit code 3 sets this outcome apart from success: the lines are still printed, and the note
    // goes to the error stream.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "Layer Coordinates: 1, 1\nObject ID not available\nID Selection: 0\n");
    EXPECT_NE(r.err.find("note: " + dir.path("m.exr") + " has no object-ID channel"),
              std::string::npos);
}

} // namespace
} // namespace program_test
