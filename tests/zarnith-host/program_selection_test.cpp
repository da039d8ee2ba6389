// Selections on a real Blender render (objects Floor, Ball, Crate, Ring, Globe, Spike, Block,
// six Cryptomatte ranks, an object-ID pass and no coverage channel): by name with coverage the
// output is the standard Cryptomatte matte, computed here from the file's every rank; inverted,
// it is closer to the exact inverse than the ID pass's hard matte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/exact_cryptomatte.h"
#include "support/program_support.h"
#include "support/program_viewer.h"

namespace program_test {
namespace {

// Runs the host program on one EXR render and compares the alpha it writes with a matte computed
// here from the input's Cryptomatte planes. The fixture loads the input planes and the scene's
// object list once, and the tests share them read-only. Alpha runs `render` with a test's flags
// and reads the result back; its runs all write the same file, so each plane is returned by value
// before the next run replaces it. The last test checks a running viewer against those `render`
// results, before and after a click.
const std::string Fixtures = std::string(ZARNITH_TEST_FIXTURES) + "/blender/";
const std::string BlenderRender = Fixtures + "render_480x270.exr";
const std::string ObjectLayer = "ViewLayer.CryptoObject";

class BlenderSelectionMatte : public ::testing::Test {
protected:
    // Static because gtest builds a new fixture object for each test, while the planes need
    // reading only once. A missing key in scene.json throws from at() instead of leaving an object
    // out.
    static void SetUpTestSuite() {
        planes_ = new ExrPlanes(ReadExrPlanes(BlenderRender));
        dir_ = new TempDir;
        const nlohmann::json scene = nlohmann::json::parse(ReadWhole(Fixtures + "scene.json"));
        passIndex_ = new std::map<std::string, int>;
        for (const nlohmann::json& o : scene.at("objects")) {
            (*passIndex_)[o.at("name").get<std::string>()] = o.at("pass_index").get<int>();
        }
    }
    static void TearDownTestSuite() {
        delete planes_;
        delete dir_;
        delete passIndex_;
    }
    // The output's alpha of `render` with `flags`.
    static std::vector<float> Alpha(std::vector<std::string> flags) {
        const std::string out = dir_->path("out.exr");
        // Float output matters: a half float near 1 moves in steps of about 0.0005, far more than
        // the 1e-5 the depth 32 comparison allows.
        std::vector<std::string> args = {"render", BlenderRender, "-o",   out,
                                         "-q",     "--exr-type",  "float"};
        args.insert(args.end(), flags.begin(), flags.end());
        const RunResult r = RunHost(args);
        // EXPECT and not ASSERT, since ASSERT can only return from a void function. A failed run
        // therefore yields an empty vector, which the callers' size checks turn into a stop.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.exitCode == 0 ? ReadExrPlanes(out).planes.at("A") : std::vector<float>();
    }
    static const std::vector<float>& LayerAlpha() {
        return planes_->planes.at("ViewLayer.Combined.A");
    }
    static ExrPlanes* planes_;
    static TempDir* dir_;
    static std::map<std::string, int>* passIndex_;
};
ExrPlanes* BlenderSelectionMatte::planes_ = nullptr;
TempDir* BlenderSelectionMatte::dir_ = nullptr;
std::map<std::string, int>* BlenderSelectionMatte::passIndex_ = nullptr;

TEST_F(BlenderSelectionMatte, ByNameWithCoverageIsTheStandardCryptomatteMatteAtEveryPixel) {
    // Patterns are paired with the names they must resolve to. In the last row "?l*" matches any
    // name with l as its second letter, so it drops Globe and Block (and Floor again), leaving
    // four of the seven objects.
    const struct {
        std::vector<std::string> flags;
        std::vector<std::string> names; // what the flags select
    } selections[] = {
        {{"--name", "Floor"}, {"Floor"}},
        {{"--name", "Ball"}, {"Ball"}},
        {{"--name", "Crate"}, {"Crate"}},
        {{"--name", "Ring"}, {"Ring"}},
        {{"--name", "Globe"}, {"Globe"}},
        {{"--name", "Spike"}, {"Spike"}},
        {{"--name", "Block"}, {"Block"}},
        {{"--name", "[BC]*"}, {"Ball", "Block", "Crate"}},
        {{"--name", "Crate", "--name", "Ring", "--name", "Spike"}, {"Crate", "Ring", "Spike"}},
        {{"--exclude", "Floor", "--exclude", "?l*"}, {"Ball", "Crate", "Ring", "Spike"}},
    };
    // At 8 bits: one rounding of the input alpha, one of the output.
    const struct {
        const char* depth;
        // Each rounding to 8 bits is off by at most half a step, 0.5/255, so two of them add up to
        // 1/255, about 0.0039. The extra 1e-6 absorbs float arithmetic.
        float tolerance;
    } depths[] = {{"32", 1e-5f}, {"8", 1.0f / 255.0f + 1e-6f}};
    for (const auto& sel : selections) {
        // The reference doesn't depend on the depth, so one computation serves both runs.
        const std::vector<float> s = CryptomatteCoverage(*planes_, ObjectLayer, sel.names);
        for (const auto& d : depths) {
            SCOPED_TRACE(sel.flags.back() + " at depth " + d.depth);
            std::vector<std::string> flags = sel.flags;
            flags.insert(flags.end(), {"--coverage", "--depth", d.depth});
            const std::vector<float> out = Alpha(flags);
            // Must stop the test here, because the loop below indexes out by the size of s.
            ASSERT_EQ(out.size(), s.size());
            size_t wrong = 0, partial = 0;
            float worst = 0.0f;
            for (size_t i = 0; i < s.size(); ++i) {
                // Coverage summed above the pixel's alpha (by rounding) is the whole pixel.
                const float exact = std::min(s[i], LayerAlpha()[i]);
                const float error = std::abs(out[i] - exact);
                // Mismatches are counted and the worst one kept, so a bad matte gives one failure
                // per run and not one for each pixel.
                wrong += error > d.tolerance ? 1 : 0;
                worst = std::max(worst, error);
                partial += exact > 0.001f && exact < 0.999f ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0u) << "worst error " << worst;
            // Guards the test itself: without partly covered pixels a hard 0 or 1 matte would pass
            // as well.
            EXPECT_GT(partial, 20u);
        }
    }
}

TEST_F(BlenderSelectionMatte, InvertedWithCoverageIsCloserToTheExactInverseThanTheHardIndexMatte) {
    const std::vector<float>& a = LayerAlpha();
    double softPooled = 0.0, hardPooled = 0.0;
    for (const auto& [name, passIndex] : *passIndex_) {
        SCOPED_TRACE(name);
        const std::vector<float> s = CryptomatteCoverage(*planes_, ObjectLayer, {name});
        const std::vector<float> soft = Alpha({"--name", name, "--invert", "--coverage"});
        // The hard matte selects the same object by its pass index from scene.json, without
        // --coverage, so its edge pixels are the baseline the soft matte has to beat.
        const std::vector<float> hard = Alpha({"--id", std::to_string(passIndex), "--invert"});
        ASSERT_EQ(soft.size(), s.size());
        ASSERT_EQ(hard.size(), s.size());
        double softError = 0.0, hardError = 0.0;
        size_t edge = 0, wrongAtWholePixels = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            // What remains of the pixel's own alpha: alpha 1 with coverage 0.3 leaves 0.7. The
            // clamp keeps a coverage sum slightly above the alpha from going negative.
            const float inverse = std::max(a[i] - s[i], 0.0f);
            // This branch is tested first, so a pixel with alpha and coverage both 0.5 counts as
            // an edge. Only pixels the object misses, or fills outside this range, reach the
            // strict 0.01 check below.
            if (s[i] > 0.001f && s[i] < 0.999f) {
                softError += std::abs(soft[i] - inverse);
                hardError += std::abs(hard[i] - inverse);
                ++edge;
            } else if (s[i] == 0.0f || s[i] >= a[i]) {
                wrongAtWholePixels += std::abs(soft[i] - inverse) > 0.01f ? 1 : 0;
            }
        }
        // Also keeps the means printed below from dividing by zero.
        ASSERT_GT(edge, 20u);
        std::printf("inverted edge error, exact-matte selection / ID pass: %-6s %.3f (%zu edge "
                    "pixels, mean %.4f against %.4f)\n",
                    name.c_str(), softError / hardError, edge, softError / double(edge),
                    hardError / double(edge));
        EXPECT_LT(softError, hardError);
        EXPECT_EQ(wrongAtWholePixels, 0u);
        softPooled += softError;
        hardPooled += hardError;
    }
    std::printf("inverted edge error, pooled over the objects: %.3f\n", softPooled / hardPooled);
    // Pooling adds up the errors, so objects with long edges weigh more than small ones. If the
    // hard mattes total 100, the soft ones may total at most 40.
    EXPECT_LE(softPooled, 0.4 * hardPooled);
}

// The viewer started with a selection renders it as `render` does; a click then picks the object
// under it, by its own number and name, and ends the selection.
TEST_F(BlenderSelectionMatte, TheViewerRendersASelectionAsRenderDoesAndAClickPicksOneObject) {
    const std::vector<std::string> flags = {"--name", "Ring", "--name", "Sp*", "--coverage"};
    std::vector<std::string> args = {BlenderRender};
    args.insert(args.end(), flags.begin(), flags.end());
    // One viewer serves the whole test, because the click has to change the state that the second
    // download then shows.
    RunningViewer viewer(args);
    ASSERT_NE(viewer.port(), 0);
    const std::string downloaded = dir_->path("downloaded.exr");
    {
        // The inner scope closes the stream, so the whole file is on disk before ReadExrPlanes
        // opens it.
        std::ofstream out(downloaded, std::ios::binary);
        out << viewer.downloadExr(nlohmann::json::object());
    }
    // Compared value for value with no tolerance: the viewer's export has to match `render`
    // exactly.
    EXPECT_EQ(ReadExrPlanes(downloaded).planes.at("A"), Alpha(flags));

    // A pixel wholly Ball's: the click reports Ball, never the selection's ID.
    const std::vector<float> ball = CryptomatteCoverage(*planes_, ObjectLayer, {"Ball"});
    // max_element gives the first pixel of highest coverage. Planes are stored row by row, so at a
    // width of 480 index 1000 is x = 40, y = 2.
    const size_t at = size_t(std::max_element(ball.begin(), ball.end()) - ball.begin());
    const int x = int(at % size_t(planes_->width)), y = int(at / size_t(planes_->width));
    const nlohmann::json click = viewer.clickAt(x, y, nlohmann::json::object());
    // The defaults can't equal the expected values, so a key absent from the reply fails the check
    // instead of throwing.
    EXPECT_EQ(click.value("name", "?"), "Ball");
    EXPECT_EQ(click.value("idSelection", -1), 1);
    {
        std::ofstream out(downloaded, std::ios::binary);
        out << viewer.downloadExr(nlohmann::json::object());
    }
    // The second download sends the same empty request as the first, so the change from Ring and
    // Spike to Ball can only come from the click.
    EXPECT_EQ(ReadExrPlanes(downloaded).planes.at("A"), Alpha({"--name", "Ball", "--coverage"}));
}

// The working folder for the scope of a test, so that a viewer started in it and the command
// lines it gives run there.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(old_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path old_;
};

// `word` as a POSIX shell reads it back: in single quotes, a quote inside as '\''.
std::string ShellWord(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The viewer's copied command (EXR) with `controls`: run by a shell in the viewer's folder, it
// writes what the viewer's download of the same controls gives, byte for byte.
std::string CopiedCommandWritesTheDownload(RunningViewer& viewer, const nlohmann::json& controls,
                                           const std::string& output) {
    int status = 0;
    const nlohmann::json reply = viewer.post(
        "/api/command", {{"frame", 0}, {"controls", controls}, {"format", "exr"}}, &status);
    EXPECT_EQ(status, 200) << reply.dump();
    const std::string command = reply.is_object() ? reply.value("command", "") : "";
    std::filesystem::remove(output);
    EXPECT_EQ(std::system(("bash -c " + ShellWord(command) + " >/dev/null 2>&1").c_str()), 0)
        << command;
    EXPECT_EQ(ReadWhole(output), viewer.downloadExr(controls)) << command;
    return command;
}

// The copied command says the session's selection as the page shows it: names where the IDs come
// from Cryptomatte (a click's object too), numbers where they come from the ID pass, an input
// whose name begins with "-" behind "./".
TEST_F(BlenderSelectionMatte, TheCopiedCommandWritesWhatTheViewerDownloads) {
    const std::string folder = dir_->path("copied");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(BlenderRender, folder + "/-shot.exr");
    const WorkingFolder here(folder);
    const std::string output = folder + "/-shot-matte.exr";
    {
        RunningViewer viewer({"./-shot.exr", "--name", "Ring", "--name", "Sp*", "--coverage"});
        ASSERT_NE(viewer.port(), 0);
        const std::string named =
            CopiedCommandWritesTheDownload(viewer, nlohmann::json::object(), output);
        EXPECT_NE(named.find(" ./-shot.exr -o ./-shot-matte.exr "), std::string::npos) << named;
        EXPECT_NE(named.find(" --name Ring --name 'Sp*' "), std::string::npos) << named;
        // Two numbers chosen in the page: said as their names, which other frames keep.
        const nlohmann::json names = viewer.post("/api/names", {{"frame", 0}, {"ids", "object"}});
        ASSERT_GE(names.at("ids").size(), 2u) << names.dump();
        const nlohmann::json first = names.at("ids").at(0), second = names.at("ids").at(1);
        viewer.post("/api/select", {{"ids", {first.at("id"), second.at("id")}}});
        const std::string chosen =
            CopiedCommandWritesTheDownload(viewer, {{"Invert", true}}, output);
        EXPECT_EQ(chosen.find(" --id "), std::string::npos) << chosen;
        for (const nlohmann::json& n : {first, second}) {
            // The fixture's names hold no character a shell quotes.
            EXPECT_NE(chosen.find(" --name " + n.at("name").get<std::string>() + " "),
                      std::string::npos)
                << chosen;
        }
    }
    RunningViewer viewer({"./-shot.exr", "--id-source", "index"});
    ASSERT_NE(viewer.port(), 0);
    const int globe = passIndex_->at("Globe");
    const std::string numbered =
        CopiedCommandWritesTheDownload(viewer, {{"ID Selection", globe}, {"Feather", 1.5}}, output);
    EXPECT_NE(numbered.find(" --id " + std::to_string(globe) + " "), std::string::npos) << numbered;
}

// An ID no pixel of the frame has is rendered, and the render says so; one that pixels have
// says nothing.
TEST_F(BlenderSelectionMatte, TheViewerSaysWhenNoPixelHasTheChosenId) {
    RunningViewer viewer({BlenderRender, "--id-source", "index", "--id", "999"});
    ASSERT_NE(viewer.port(), 0);
    const nlohmann::json absent = viewer.renderHeader(nlohmann::json::object());
    EXPECT_EQ(absent.value("error", "?"), "");
    EXPECT_NE(absent.value("note", "").find("no pixel of this frame has Object ID 999"),
              std::string::npos)
        << absent.dump();
    const nlohmann::json present = viewer.renderHeader({{"ID Selection", passIndex_->at("Globe")}});
    EXPECT_EQ(present.value("note", "?").find("no pixel"), std::string::npos) << present.dump();
}

} // namespace
} // namespace program_test
