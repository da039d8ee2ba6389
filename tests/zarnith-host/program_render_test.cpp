// zarnith-host render, end to end: files made by `sample` (and files written here with the
// OpenEXR library in the layouts renderers use) are rendered by the program, and every output
// pixel is compared with an independent computation of the matte.
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <filesystem>
#include <limits>

#include "layerio/png_io.h"
#include "support/program_matte_model.h"
#include "support/program_support.h"

namespace program_test {
namespace {

// Runs the host's `render` command on EXR files and checks the PNG or EXR it writes, pixel by
// pixel, against a matte computed from the same input planes. Each case pairs command-line flags
// with the settings that describe the same matte to the model, and the two have to be kept in step
// by hand. Most of the matte tests follow one path: write the input, run the host, read the input
// planes, compute the expected pixels, then compare them with the output in its own encoding.
// Further tests cover frame sequences, refused overwrites, progress and interruption, and how ID
// channels are found and rounded.
struct MatteCase {
    const char* name;
    std::vector<std::string> flags;
    MatteSettings settings;
    const char* output; // file name; its extension picks the format
    int pngBits;        // PNG output: the expected bits
    float exrTolerance; // EXR output: of each premultiplied value
};

// Test logs name the case rather than dump its bytes.
void PrintTo(const MatteCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the depth of the render and the bits of the file separately, as the expected code value
// depends on both: PngValue gets the two of them.
void ComparePng(const std::string& path, const std::vector<WorldPixel>& expected, int width,
                int height, int depth, int bits) {
    const layerio::PngPixels png = layerio::ReadPng(path);
    // An ASSERT ends only this helper, not the test that called it. Here it also keeps the loops
    // below from reading past an image of the wrong size.
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    ASSERT_EQ(png.bits, bits);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The expected pixels lie row by row without padding, so the vector must hold width *
            // height entries.
            const WorldPixel& e = expected[size_t(y) * size_t(width) + size_t(x)];
            const float values[4] = {e.r, e.g, e.b, e.a};
            for (int c = 0; c < 4; ++c) {
                const int want = PngValue(values[c], depth, bits);
                // One code value of difference is allowed for rounding. The counter is raised only
                // for a real mismatch, because && skips it otherwise; the first five are printed
                // in detail and the rest are just counted.
                if (std::abs(int(png.at(x, y, c)) - want) > 1 && mismatches++ < 5) {
                    ADD_FAILURE() << path << " pixel (" << x << ", " << y << ") component " << c
                                  << ": " << png.at(x, y, c) << ", expected " << want;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

void CompareExr(const std::string& path, const std::vector<WorldPixel>& expected, int width,
                int height, float tolerance) {
    const ExrPlanes out = ReadExrPlanes(path);
    ASSERT_EQ(out.width, width);
    ASSERT_EQ(out.height, height);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const WorldPixel& e = expected[size_t(y) * size_t(width) + size_t(x)];
            // EXR colour is premultiplied by the matte's alpha.
            const float want[4] = {e.r * e.a, e.g * e.a, e.b * e.a, e.a};
            const char* names[4] = {"R", "G", "B", "A"};
            for (int c = 0; c < 4; ++c) {
                const float got = out.at(names[c], x, y);
                // Written as "not within tolerance" so that a NaN in the output fails: a
                // comparison with NaN is false, and a plain "> tolerance" would let it through.
                if (!(std::abs(got - want[c]) <= tolerance) && mismatches++ < 5) {
                    ADD_FAILURE() << path << " pixel (" << x << ", " << y << ") " << names[c]
                                  << ": " << got << ", expected " << want[c];
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

MatteSettings Object(int id, int depth = 32) {
    MatteSettings s;
    s.id = id;
    s.depth = depth;
    return s;
}

// A set of object IDs, kept together.
MatteSettings Objects(std::vector<int> ids, int depth = 32) {
    // The single id stays 0 and the chosen IDs travel in ids instead.
    MatteSettings s = Object(0, depth);
    s.ids = std::move(ids);
    return s;
}

// Differs from Object() only in the plane the model reads its IDs from.
MatteSettings Material(int id, int depth = 32) {
    MatteSettings s = Object(id, depth);
    s.idChannel = "MaterialID";
    return s;
}

// Works on its own copy, so calls can be nested around Object(), Objects() or Material() inside a
// case table.
MatteSettings With(MatteSettings s, bool invert, bool coverage) {
    s.invert = invert;
    s.coverage = coverage;
    return s;
}

// A suite of cases over the built-in scene at 160 x 90, written and read once.
template <typename Case> class SampleSceneSuite : public ::testing::TestWithParam<Case> {
protected:
    // GoogleTest calls this once before the first test of a suite. The parameterized tests and the
    // plain TEST_F tests of one fixture count as separate suites, so each gets a fresh folder and
    // scene. Tests in a suite share the folder and must write to different file names.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        WriteSample(dir_->path("scene.exr"), "160x90");
        planes_ = new ExrPlanes(ReadExrPlanes(dir_->path("scene.exr")));
    }
    static void TearDownTestSuite() {
        delete planes_;
        delete dir_;
    }
    // Static members of a class template exist once per Case type, so the suites over MatteCase
    // and OutputCase do not share a folder or planes.
    static inline TempDir* dir_ = nullptr;
    static inline ExrPlanes* planes_ = nullptr;
};

class RenderSample : public SampleSceneSuite<MatteCase> {};

TEST_P(RenderSample, OutputMatchesTheIndependentMatte) {
    const MatteCase& c = GetParam();
    const std::string out = dir_->path(c.output);
    std::vector<std::string> args = {"render", dir_->path("scene.exr"), "-o", out, "--quiet"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = RunHost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With --quiet a successful render must leave the error stream empty, so a stray warning fails
    // the case too.
    EXPECT_EQ(r.err, "");
    const std::vector<WorldPixel> expected = ExpectedWorld(*planes_, c.settings);
    // The case must matte something and keep something, or it shows little.
    int kept = 0;
    for (const WorldPixel& p : expected) {
        kept += p.a > 0.0f ? 1 : 0;
    }
    // Out of 14400 pixels, at least 51 must be kept and at least 51 cleared. Otherwise an output
    // that is all clear or all opaque could pass.
    ASSERT_GT(kept, 50);
    ASSERT_LT(kept, 160 * 90 - 50);
    // pngBits doubles as the switch between formats: 0 marks an EXR case, and only then does
    // exrTolerance count.
    if (c.pngBits != 0) {
        ComparePng(out, expected, 160, 90, c.settings.depth, c.pngBits);
    } else {
        CompareExr(out, expected, 160, 90, c.exrTolerance);
    }
}

// The outputs have different names because the cases share one folder. The object sets list their
// IDs in another order in the flags ("5,2,4") than in the settings ({2, 4, 5}), so the order must
// not matter. The depth 16 EXR case names no --exr-type and gets the wide tolerance, since its
// file holds half floats by default.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderSample,
    ::testing::Values(
        MatteCase{"ObjectFloatPng16", {"--id", "2"}, Object(2), "a.png", 16, 0},
        MatteCase{"MaterialInvertedPng8",
                  {"--channel", "material", "--id", "1", "--invert", "--png-bits", "8"},
                  With(Material(1), true, false),
                  "b.png",
                  8,
                  0},
        MatteCase{"ObjectCoverageDepth8",
                  {"--id", "1", "--coverage", "--depth", "8"},
                  With(Object(1, 8), false, true),
                  "c.png",
                  8,
                  0},
        MatteCase{"MaterialCoverageDepth16",
                  {"--channel", "Material", "--id", "3", "--coverage", "--depth", "16"},
                  With(Material(3, 16), false, true),
                  "d.png",
                  16,
                  0},
        MatteCase{"ObjectExrFloat", {"--id", "6"}, Object(6), "e.exr", 0, 1e-6f},
        MatteCase{"InvertedCoverageExrHalfDepth16",
                  {"--id", "4", "--invert", "--coverage", "--depth", "16"},
                  With(Object(4, 16), true, true),
                  "f.exr",
                  0,
                  2e-3f},
        MatteCase{"CoverageFloatExr",
                  {"--id", "3", "--coverage", "--exr-type", "float"},
                  With(Object(3), false, true),
                  "g.exr",
                  0,
                  1e-6f},
        // A set is the union of its objects, edges weighted wherever a chosen ID is near.
        MatteCase{"ObjectSetCoverageFloatExr",
                  {"--id", "1,3,6", "--coverage", "--exr-type", "float"},
                  With(Objects({1, 3, 6}), false, true),
                  "h.exr",
                  0,
                  1e-6f},
        MatteCase{"ObjectSetInvertedCoverageDepth8",
                  {"--id", "5,2,4", "--invert", "--coverage", "--depth", "8"},
                  With(Objects({2, 4, 5}, 8), true, true),
                  "i.png",
                  8,
                  0},
        MatteCase{"MaterialSetPng16",
                  {"--channel", "material", "--id", "1,3"},
                  [] {
                      // Objects() builds sets on the object channel only, so this case fills in
                      // the set on a Material() value itself.
                      MatteSettings m = Material(0);
                      m.ids = {1, 3};
                      return m;
                  }(),
                  "j.png",
                  16,
                  0}),
    [](const ::testing::TestParamInfo<MatteCase>& p) { return p.param.name; });

// A TEST_F on a parameterized fixture has no parameter: GetParam() must not be called here, only
// the shared folder and planes are used.
TEST_F(RenderSample, DownsampledFrameTakesTheNearestSample) {
    const std::string out = dir_->path("half.png");
    const RunResult r = RunHost({"render", dir_->path("scene.exr"), "-o", out, "--id", "2",
                                 "--downsample", "1/2", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<WorldPixel> full = ExpectedWorld(*planes_, Object(2));
    std::vector<WorldPixel> half;
    for (int y = 0; y < 45; ++y) {
        for (int x = 0; x < 80; ++x) {
            // At 1/2, output pixel (x, y) takes full-size pixel (2x, 2y), without averaging. The
            // last one, (79, 44), takes (158, 88), which is still inside 160 x 90.
            half.push_back(full[size_t(2 * y) * 160 + size_t(2 * x)]);
        }
    }
    // Neither depth nor PNG bits are given in the flags, so this also relies on the defaults of
    // 32-bit rendering and a 16-bit file.
    ComparePng(out, half, 80, 45, 32, 16);
}

TEST_F(RenderSample, FeatherSoftensOnlyNearTheMatteEdge) {
    const std::string sharp = dir_->path("sharp.exr");
    const std::string soft = dir_->path("soft.exr");
    // Both renders differ only in --feather, so a difference between the two files comes from the
    // feather alone.
    ASSERT_EQ(RunHost({"render", dir_->path("scene.exr"), "-o", sharp, "--id", "2", "-q"}).exitCode,
              0);
    const RunResult r = RunHost(
        {"render", dir_->path("scene.exr"), "-o", soft, "--id", "2", "--feather", "3", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ExrPlanes a = ReadExrPlanes(sharp);
    const ExrPlanes b = ReadExrPlanes(soft);
    int changed = 0, farChecked = 0;
    constexpr int Margin = 10; // well beyond the radius
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 160; ++x) {
            const float sa = a.at("A", x, y);
            bool uniform = true;
            // Looks at the 21 x 21 block around the pixel and stops at the first alpha that
            // differs from the centre.
            for (int dy = -Margin; dy <= Margin && uniform; ++dy) {
                for (int dx = -Margin; dx <= Margin && uniform; ++dx) {
                    // Clamping repeats the border pixels, so a pixel near the frame's edge is
                    // judged by the part of its block that lies inside the frame.
                    const int nx = std::clamp(x + dx, 0, 159), ny = std::clamp(y + dy, 0, 89);
                    uniform = a.at("A", nx, ny) == sa;
                }
            }
            const float fa = b.at("A", x, y);
            // No matte edge lies within the margin, so the feather has nothing to soften here and
            // the alpha must stay as it was.
            if (uniform) {
                ++farChecked;
                EXPECT_NEAR(fa, sa, 1e-3) << "(" << x << ", " << y << ")";
            }
            changed += std::abs(fa - sa) > 0.05f ? 1 : 0;
        }
    }
    // These floors keep the test from passing on nothing: enough pixels must lie far from an edge,
    // and enough must have changed by more than 0.05. Far pixels are held to 0.001, so the changed
    // ones have to be near an edge.
    EXPECT_GT(farChecked, 1000);
    EXPECT_GT(changed, 50);
}

// Every depth the host renders at, at every kind of downsampling, written as every output type:
// each writes a file that reads back as the matte of the downsampled layer, in the pixel type
// the flags ask for.
struct OutputCase {
    int depth;
    const char* downsample; // the flag's value
    // Index 0 is the x factor and index 1 the y factor. They repeat what the downsample flag says:
    // "1/2,1/4" goes with num {1, 1} and den {2, 4}.
    int num[2], den[2];     // x and y
    const char* output;     // the file's extension and the output flags
    // Empty, or one flag followed by its value. The test reads the expected bits or pixel type
    // from the last element, so the value has to stay last.
    std::vector<std::string> flags;
};

// GoogleTest accepts only letters, digits and underscores in a parameter's name, hence "1of2" for
// 1/2. The name must also be unique, as the test uses it for its output file.
std::string OutputCaseName(const ::testing::TestParamInfo<OutputCase>& p) {
    std::string name = "Depth" + std::to_string(p.param.depth) + "Down" +
                       std::to_string(p.param.num[0]) + "of" + std::to_string(p.param.den[0]);
    // Compares the two fractions by cross-multiplying, without division. For "1/2,1/4" it compares
    // 1 * 2 with 1 * 4, which differ, and the name becomes, for example,
    // Depth8Down1of2And1of4Png8.
    if (p.param.num[1] * p.param.den[0] != p.param.num[0] * p.param.den[1]) {
        name += "And" + std::to_string(p.param.num[1]) + "of" + std::to_string(p.param.den[1]);
    }
    return name + p.param.output;
}

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << OutputCaseName(::testing::TestParamInfo<OutputCase>(c, 0));
}

// The planes a downsampled render writes: each output sample takes the source sample
// floor(i * den / num), as the host's downsampling does, over the effect's result, the layer's
// size times the factor truncated.
ExrPlanes Downsampled(const ExrPlanes& in, const int num[2], const int den[2]) {
    // Starts from a full copy, so what is not rewritten below, such as the channel types, stays as
    // in the input.
    ExrPlanes out = in;
    // Multiplies before dividing, so that only the final result is truncated: 160 x 90 becomes 106
    // x 60 at 2/3 and 53 x 30 at 1/3. At "1/2,1/4" it is 80 x 22.
    out.width = in.width * num[0] / den[0];
    out.height = in.height * num[1] / den[1];
    for (auto& [name, plane] : out.planes) {
        // Reads from the input's plane while the copy of the same name is overwritten, so no
        // sample is read after it has been replaced.
        const std::vector<float>& from = in.planes.at(name);
        plane.assign(size_t(out.width) * size_t(out.height), 0.0f);
        for (int y = 0; y < out.height; ++y) {
            // At 2/3 the rows 0, 1, 2, 3 take source rows 0, 1, 3, 4. The last of 60 rows takes 59
            // * 3 / 2 = 88, within the 90 source rows.
            const int sy = y * den[1] / num[1];
            for (int x = 0; x < out.width; ++x) {
                plane[size_t(y) * size_t(out.width) + size_t(x)] =
                    from[size_t(sy) * size_t(in.width) + size_t(x * den[0] / num[0])];
            }
        }
    }
    return out;
}

class RenderOutputTypes : public SampleSceneSuite<OutputCase> {};

TEST_P(RenderOutputTypes, EveryDepthDownsampleAndTypeWritesTheMatte) {
    const OutputCase& c = GetParam();
    const std::string name = OutputCaseName(::testing::TestParamInfo<OutputCase>(c, 0));
    // The case's output text starts with either Png or Exr, and that prefix alone decides the file
    // extension and the comparison used.
    const bool png = std::string(c.output).starts_with("Png");
    const std::string out = dir_->path(name + (png ? ".png" : ".exr"));
    std::vector<std::string> args = {"render",
                                     dir_->path("scene.exr"),
                                     "-o",
                                     out,
                                     "--quiet",
                                     "--id",
                                     "2",
                                     "--coverage",
                                     "--depth",
                                     std::to_string(c.depth),
                                     "--downsample",
                                     c.downsample};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = RunHost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The planes are reduced first and the matte is computed from the small ones. The earlier 1/2
    // test goes the other way round: it computes the full matte and picks samples from it, without
    // coverage.
    const ExrPlanes small = Downsampled(*planes_, c.num, c.den);
    const std::vector<WorldPixel> expected =
        ExpectedWorld(small, With(Object(2, c.depth), false, true));
    if (png) {
        // Without a flag the bits follow the depth: 8 for depth 8, and 16 for depths 16 and 32.
        // With a flag its value wins, so depth 8 can be written as 16 bits and depth 32 as 8.
        const int bits = c.flags.empty() ? (c.depth == 8 ? 8 : 16) : std::stoi(c.flags.back());
        ComparePng(out, expected, small.width, small.height, c.depth, bits);
        return;
    }
    // Without a flag, depths 8 and 16 are written as half and depth 32 as float.
    const bool half = c.flags.empty() ? c.depth != 32 : c.flags.back() == "half";
    for (const char* channel : {"R", "G", "B", "A"}) {
        EXPECT_EQ(ReadExrPlanes(out).types.at(channel), half ? Imf::HALF : Imf::FLOAT) << channel;
    }
    // Just below 1.0, half values are 1/2048 apart, so 2e-3 leaves room for about four steps.
    // Float output is held much tighter.
    CompareExr(out, expected, small.width, small.height, half ? 2e-3f : 1e-6f);
}

// Crosses three depths, five downsample factors and six output types into 90 cases, so a new row
// in either table adds cases at each depth.
std::vector<OutputCase> OutputCases() {
    const struct {
        const char* flag;
        int num[2], den[2];
    } downsamples[] = {{"1/1", {1, 1}, {1, 1}},
                       {"1/2", {1, 1}, {2, 2}},
                       {"1/3", {1, 1}, {3, 3}},
                       {"2/3", {2, 2}, {3, 3}},
                       {"1/2,1/4", {1, 1}, {2, 4}}};
    const struct {
        const char* name;
        std::vector<std::string> flags;
    } outputs[] = {
        {"Png", {}}, {"Png8", {"--png-bits", "8"}},       {"Png16", {"--png-bits", "16"}},
        {"Exr", {}}, {"ExrHalf", {"--exr-type", "half"}}, {"ExrFloat", {"--exr-type", "float"}}};
    std::vector<OutputCase> cases;
    for (const int depth : {8, 16, 32}) {
        for (const auto& d : downsamples) {
            for (const auto& o : outputs) {
                // The arrays are spelled out element by element because a C++ array member cannot
                // be initialized from another array.
                cases.push_back(
                    {depth, d.flag, {d.num[0], d.num[1]}, {d.den[0], d.den[1]}, o.name, o.flags});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, RenderOutputTypes, ::testing::ValuesIn(OutputCases()),
                         OutputCaseName);

TEST(RenderSequence, FramesRenderedInParallelEachMatchTheirInput) {
    TempDir dir;
    // Frames of different widths, so that a frame written from the wrong input shows.
    for (int f = 1; f <= 5; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "shot.%04d.exr", f);
        // Widths run from 64 for frame 1 to 80 for frame 5, in steps of 4.
        WriteSample(dir.path(name), std::to_string(60 + 4 * f) + "x40");
    }
    // Three jobs for five frames, so there are more frames than can run at once. The patterns with
    // %04d are passed on as they are, for the host to expand.
    const RunResult r =
        RunHost({"render", dir.path("shot.%04d.exr"), "-o", dir.path("matte.%04d.png"), "--frames",
                 "1-5", "-j", "3", "--id", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("wrote 5 frames"), std::string::npos) << r.out;
    for (int f = 1; f <= 5; ++f) {
        char in[32], out[32];
        std::snprintf(in, sizeof in, "shot.%04d.exr", f);
        std::snprintf(out, sizeof out, "matte.%04d.png", f);
        const std::vector<WorldPixel> expected =
            ExpectedWorld(ReadExrPlanes(dir.path(in)), Object(2));
        // The size check in ComparePng already fails if an output was made from another frame's
        // input.
        ComparePng(dir.path(out), expected, 60 + 4 * f, 40, 32, 16);
    }
}

// Every frame's output is held against every frame's input before anything is written: by
// name (also through a linked folder) and, where the output exists, by file (a hard link or a
// symbolic link to an input). Nothing is written then, and the inputs keep their bytes.
TEST(RenderSequence, AnOutputThatIsAnyFramesInputIsRefusedBeforeAnythingIsWritten) {
    // In the first case frame 9 would write f09.exr, which is harmless, but frame 10 writes
    // f10.exr, its own input. In the second, f1%d turns frame 0 into f10.exr, the input of frame
    // 10. Only f9.exr and f10.exr exist there, yet the overwrite must be what is reported, not the
    // missing inputs of frames 0 to 8.
    const struct {
        const char* what;
        const char* input;
        const char* output;
        const char* frames;
        const char* hardLink; // an output made a hard link to an input first: {output, input}
        const char* symlink;
        const char* message; // "" where the render goes ahead
    } cases[] = {
        {"one name for two frames", "f%d.exr", "f%02d.exr", "9-10", nullptr, nullptr,
         "the output of frame 10, {dir}/f10.exr, would overwrite the input of frame 10"},
        {"another frame's input", "f%d.exr", "f1%d.exr", "0-10", nullptr, nullptr,
         "the output of frame 0, {dir}/f10.exr, would overwrite the input of frame 10"},
        {"through a linked folder", "f%d.exr", "here/f%d.exr", "9-10", nullptr, nullptr,
         "the output of frame 9, {dir}/here/f9.exr, would overwrite the input of frame 9"},
        {"a hard link to an input", "f%d.exr", "m%d.exr", "9-10", "m9.exr", nullptr,
         "the output of frame 9, {dir}/m9.exr, would overwrite the input of frame 10"},
        {"a symbolic link to an input", "f%d.exr", "m%d.exr", "9-10", nullptr, "m10.exr",
         "the output of frame 10, {dir}/m10.exr, would overwrite the input of frame 10"},
        {"outputs apart from the inputs", "f%d.exr", "m%02d.exr", "9-10", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto at = [&](const std::string& name) { return dir.path(name); };
        WriteSample(at("f9.exr"), "16x9");
        WriteSample(at("f10.exr"), "20x9");
        // A relative link target is resolved from the link's own folder, so "here" leads back to
        // the test folder and here/f9.exr is f9.exr under another path.
        std::filesystem::create_symlink(".", at("here"));
        if (c.hardLink != nullptr) {
            // Both links point at the input of frame 10. The hard link is named as the output of
            // frame 9, so the clash is between two different frames.
            std::filesystem::create_hard_link(at("f10.exr"), at(c.hardLink));
        }
        if (c.symlink != nullptr) {
            std::filesystem::create_symlink("f10.exr", at(c.symlink));
        }
        const std::string nine = ReadWhole(at("f9.exr")), ten = ReadWhole(at("f10.exr"));
        // Listed after the links are made, so that they count as present and only what the host
        // adds or removes shows as a difference.
        const std::vector<std::string> before = dir.files();
        const RunResult r = RunHost(
            {"render", at(c.input), "-o", at(c.output), "--frames", c.frames, "--id", "1", "-q"});
        // The one case without a message shows that the check does not refuse a render whose
        // outputs are new files. The refusal checks below are then skipped.
        if (*c.message == '\0') {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(ReadWhole(at("f10.exr")), ten);
            continue;
        }
        std::string message = c.message;
        // The folder differs from run to run, so the table holds a placeholder; 5 is the length of
        // "{dir}".
        message.replace(message.find("{dir}"), 5, dir.root());
        EXPECT_EQ(r.exitCode, 1);
        // Compares the whole error stream, so the first clash must be the only thing reported.
        EXPECT_EQ(r.err, "zarnith-host: -o " + at(c.output) + ": " + message + "\n");
        EXPECT_EQ(dir.files(), before) << "nothing written";
        EXPECT_EQ(ReadWhole(at("f9.exr")), nine);
        EXPECT_EQ(ReadWhole(at("f10.exr")), ten);
    }
}

TEST(RenderProgress, BarOnATerminalUnlessQuiet) {
    TempDir dir;
    for (int f = 1; f <= 3; ++f) {
        WriteSample(dir.path("s." + std::to_string(f) + ".exr"), "64x36");
    }
    const std::vector<std::string> args = {
        "render", dir.path("s.%d.exr"), "-o", dir.path("m.%d.png"), "--frames", "1-3"};
    // The bar is expected only on a terminal, so this test uses the terminal variant of the
    // runner.
    RunResult r = RunHostOnTerminal(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("] 100%  3/3 frames"), std::string::npos) << r.err;
    // Same command, same terminal, with only --quiet added, so the flag is what silences both
    // streams.
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    r = RunHostOnTerminal(quiet);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

TEST(RenderProgress, CtrlCStopsTheFrameInFlightAndWritesNoFurtherFrame) {
    // Frames slow enough (a wide feather) that the first is still rendering when the bar shows.
    TempDir dir;
    for (int f = 1; f <= 2; ++f) {
        WriteSample(dir.path("s." + std::to_string(f) + ".exr"), "1600x900");
    }
    // The trailing true is the one thing that sets this call apart from the plain terminal runs
    // above; the run is expected to end as interrupted, with exit code 1.
    const RunResult r =
        RunHostOnTerminal({"render", dir.path("s.%d.exr"), "-o", dir.path("m.%d.exr"), "--frames",
                           "1-2", "--feather", "400"},
                          true);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Checks both frames: the one in flight must not leave a file under its output name, and the
    // second must not be written either.
    for (const char* frame : {"m.1.exr", "m.2.exr"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.path(frame))) << frame;
    }
}

// A small layer in the layouts that renderers write: names, parts, tiles, sample types.
struct Layout {
    const char* name;
    TestExr exr;
    std::vector<std::string> flags;
    MatteSettings settings; // how the expected matte reads the file
};

void PrintTo(const Layout& c, std::ostream* os) {
    *os << c.name;
}

// The size is shared by the helpers and tests below; a plane made by Plane() fits only an image of
// exactly this size.
constexpr int W = 8, H = 4;

// Calls f row by row, x fastest, which is the order the samples of a test channel are listed in.
std::vector<float> Plane(float (*f)(int x, int y)) {
    std::vector<float> v;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            v.push_back(f(x, y));
        }
    }
    return v;
}

// Gives 0, 1, 2 in turn along a row, shifted by one on each next row. Each of the three IDs is
// therefore present in the 8 x 4 image and never covers it, so a case may choose any of them and
// still keep some pixels and clear others.
float Ids(int x, int y) {
    return float((x + y) % 3);
}
// Runs from 0.25 at x = 0 to 0.95 at x = 7 and is never 0, so an output alpha of 0 can only mean a
// cleared pixel. Several layouts also put this plane in an ID channel that must not be read:
// rounded, it gives 0 or 1 by column, a pattern unlike Ids().
float Alpha(int x, int) {
    return 0.25f + 0.1f * float(x);
}
float Red(int x, int y) {
    return Alpha(x, y) * 0.8f;
}
float Green(int x, int y) {
    return Alpha(x, y) * 0.05f * float(y);
}
// The constant stays below the lowest alpha, 0.25. Red and green are fractions of alpha, so the
// colour is valid as premultiplied.
float Blue(int, int) {
    return 0.125f;
}

// The prefix is put straight in front of the letter, so it must bring its own dot, as in
// "ViewLayer.Combined.". The final 0 places a channel in the first part of the file.
std::vector<TestChannel> Colour(const std::string& prefix, Imf::PixelType type, bool alpha) {
    std::vector<TestChannel> c = {{prefix + "R", type, Plane(Red), 0},
                                  {prefix + "G", type, Plane(Green), 0},
                                  {prefix + "B", type, Plane(Blue), 0}};
    if (alpha) {
        c.push_back({prefix + "A", type, Plane(Alpha), 0});
    }
    return c;
}

TestExr Exr(std::vector<TestChannel> colour, std::vector<TestChannel> aux) {
    TestExr e;
    e.width = W;
    e.height = H;
    e.channels = std::move(colour);
    for (TestChannel& c : aux) {
        e.channels.push_back(std::move(c));
    }
    return e;
}

// Gives the model the exact channel names, while the host has to find them by its own rules or
// from flags. The expected matte therefore does not depend on the host's search.
MatteSettings Reading(const std::string& idChannel, int id, const std::string& prefix = "") {
    MatteSettings s;
    s.idChannel = idChannel;
    s.id = id;
    s.colourPrefix = prefix;
    return s;
}

std::vector<Layout> Layouts() {
    std::vector<Layout> all;
    // The material pass holds the Alpha plane rather than IDs, so a render that took the wrong
    // pass would not match.
    all.push_back({"BlenderMultiLayer",
                   Exr(Colour("ViewLayer.Combined.", Imf::FLOAT, true),
                       {{"ViewLayer.Depth.Z", Imf::FLOAT, Plane(Alpha), 0},
                        {"ViewLayer.IndexOB.X", Imf::FLOAT, Plane(Ids), 0},
                        {"ViewLayer.IndexMA.X", Imf::FLOAT, Plane(Alpha), 0}}),
                   {"--id", "1"},
                   Reading("ViewLayer.IndexOB.X", 1, "ViewLayer.Combined.")});
    // Two view layers: the IDs of the chosen colour layer's view layer.
    {
        // The Back view layer comes first and its ID channel holds the Alpha plane. Reading IDs
        // from the first view layer instead of the chosen one would give another matte.
        TestExr e = Exr(Colour("Back.Combined.", Imf::HALF, true),
                        {{"Back.IndexOB.X", Imf::FLOAT, Plane(Alpha), 0},
                         {"Front.IndexOB.X", Imf::FLOAT, Plane(Ids), 0}});
        for (TestChannel& c : Colour("Front.Combined.", Imf::FLOAT, true)) {
            e.channels.push_back(c);
        }
        all.push_back({"SecondViewLayerByFlag",
                       e,
                       {"--layer", "Front.Combined", "--id", "2"},
                       Reading("Front.IndexOB.X", 2, "Front.Combined.")});
    }
    // Covers the ID 0 as a normal choice, and colour without alpha, which the test below treats as
    // opaque.
    all.push_back({"BareBlenderMaterialPassNoAlpha",
                   Exr(Colour("", Imf::FLOAT, false), {{"IndexMA", Imf::FLOAT, Plane(Ids), 0}}),
                   {"--channel", "material", "--id", "0"},
                   Reading("IndexMA", 0)});
    {
        // The IDs are stored as unsigned integers and the colour as half floats in a tiled file,
        // so two sample types meet in one part.
        TestExr e = Exr(Colour("", Imf::HALF, true), {{"objectid", Imf::UINT, Plane(Ids), 0}});
        e.tiled = true;
        all.push_back({"TiledHalfColourUintIds", e, {"--id", "2"}, Reading("objectid", 2)});
    }
    {
        // IDs in a second part whose window is one column narrower: the missing column reads 0.
        TestExr e = Exr(Colour("", Imf::FLOAT, true), {});
        // The first part covers x 10 to 17 and y 5 to 8, so layer pixel (0, 0) lies at (10, 5) in
        // the file.
        e.origin = {10, 5};
        std::vector<float> ids;
        for (int y = 0; y < H; ++y) {
            // Starts at 1 because the second part begins at x = 11, layer column 1. It has 7 x 4 =
            // 28 samples, and the ID chosen is 0, so the column without samples must be kept in
            // full.
            for (int x = 1; x < W; ++x) {
                ids.push_back(Ids(x, y));
            }
        }
        e.partWindows[1] = Imath::Box2i({11, 5}, {10 + W - 1, 5 + H - 1});
        e.channels.push_back({"materialid", Imf::FLOAT, ids, 1});
        all.push_back({"MultiPartOffsetWindows",
                       e,
                       {"--channel", "material", "--id", "0"},
                       Reading("materialid", 0)});
    }
    // The file also has a channel named ObjectID, filled with the Alpha plane, so the flag has to
    // win over a name the host could find by itself.
    all.push_back({"NamedByFlag",
                   Exr(Colour("", Imf::FLOAT, true), {{"ObjectID", Imf::FLOAT, Plane(Alpha), 0},
                                                      {"my.ids", Imf::FLOAT, Plane(Ids), 0}}),
                   {"--object-channel", "my.ids", "--id", "1"},
                   Reading("my.ids", 1)});
    return all;
}

class RenderLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(RenderLayouts, KeptPixelsReproduceTheInputAndTheRestAreCleared) {
    const Layout& l = GetParam();
    TempDir dir;
    const std::string in = dir.path("in.exr");
    const std::string out = dir.path("out.exr");
    WriteTestExr(in, l.exr);
    std::vector<std::string> args = {"render", in, "-o", out, "-q"};
    args.insert(args.end(), l.flags.begin(), l.flags.end());
    const RunResult r = RunHost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ExrPlanes input = ReadExrPlanes(in);
    const ExrPlanes output = ReadExrPlanes(out);
    // The output must keep the input's data window, offset included, and not move to the origin.
    EXPECT_EQ(output.dataWindow, input.dataWindow);
    const std::vector<WorldPixel> expected = ExpectedWorld(input, l.settings);
    int kept = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const WorldPixel& e = expected[size_t(y) * W + size_t(x)];
            kept += e.a > 0.0f ? 1 : 0;
            // Only a file with unprefixed colour and no A channel counts as opaque; otherwise the
            // alpha is read from beside the colour.
            const float alphaIn = l.settings.colourPrefix.empty() && !input.has("A")
                                      ? 1.0f
                                      : input.at(l.settings.colourPrefix + "A", x, y);
            // No layout uses --coverage, so a pixel is either kept whole or cleared, and the
            // factor is 1 or 0.
            const float keep = e.a > 0.0f ? 1.0f : 0.0f;
            const char* names[4] = {"R", "G", "B", "A"};
            for (int c = 0; c < 4; ++c) {
                const float original =
                    c == 3 ? alphaIn : input.at(l.settings.colourPrefix + names[c], x, y);
                // Compares with the input's own samples rather than the model's colours: a kept
                // pixel must come back unchanged within 1e-6, and a cleared one must be 0 in all
                // four channels.
                EXPECT_NEAR(output.at(names[c], x, y), original * keep, 1e-6)
                    << names[c] << " at (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, W * H);
}

INSTANTIATE_TEST_SUITE_P(Files, RenderLayouts, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& p) { return p.param.name; });

TEST(RenderIds, FloatIdsRoundToTheNearestWholeNumber) {
    TempDir dir;
    // Chosen around the rounding limits: 2.5 goes up to 3 rather than to the even 2, 3.49 goes
    // down to 3, and -0.4 becomes 0.
    const std::vector<float> ids = {2.4f, 2.5f, 2.6f, 2.0f, 1.6f, -0.4f, 0.0f, 3.49f};
    TestExr e;
    e.width = int(ids.size());
    e.height = 1;
    e.channels = {{"R", Imf::FLOAT, std::vector<float>(ids.size(), 0.5f), 0},
                  {"G", Imf::FLOAT, std::vector<float>(ids.size(), 0.5f), 0},
                  {"B", Imf::FLOAT, std::vector<float>(ids.size(), 0.5f), 0},
                  {"objectid", Imf::FLOAT, ids, 0}};
    WriteTestExr(dir.path("ids.exr"), e);
    const struct {
        int id;
        // The three lists together name each of the eight columns once, so a column is kept by
        // exactly one of the renders: 2.4, 2.0 and 1.6 by --id 2, for instance.
        std::vector<int> keptColumns;
    } cases[] = {{2, {0, 3, 4}}, {3, {1, 2, 7}}, {0, {5, 6}}};
    for (const auto& c : cases) {
        const std::string out = dir.path("ids-" + std::to_string(c.id) + ".exr");
        const RunResult r =
            RunHost({"render", dir.path("ids.exr"), "-o", out, "--id", std::to_string(c.id), "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ExrPlanes p = ReadExrPlanes(out);
        for (int x = 0; x < e.width; ++x) {
            const bool kept =
                std::find(c.keptColumns.begin(), c.keptColumns.end(), x) != c.keptColumns.end();
            EXPECT_EQ(p.at("A", x, 0), kept ? 1.0f : 0.0f)
                << "ID " << ids[size_t(x)] << " with --id " << c.id;
        }
    }
}

TEST(RenderIds, NoChannelOfTheChosenKindWritesTheUnmattedCopyWithANote) {
    TempDir dir;
    // The file has object IDs that would match --id 1, so falling back to them would clear pixels
    // and fail the comparison below.
    TestExr e = Exr(Colour("", Imf::FLOAT, true), {{"objectid", Imf::FLOAT, Plane(Ids), 0}});
    WriteTestExr(dir.path("in.exr"), e);
    const RunResult r = RunHost({"render", dir.path("in.exr"), "-o", dir.path("out.exr"),
                                 "--channel", "material", "--id", "1", "-q"});
    // Exit code 3 although a file was written: callers can tell an unmatted copy from a matte.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("note: " + dir.path("in.exr") + " has no material-ID channel"),
              std::string::npos)
        << r.err;
    // One line break means that the note is the only message, and that --quiet does not suppress
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const ExrPlanes in = ReadExrPlanes(dir.path("in.exr"));
    const ExrPlanes out = ReadExrPlanes(dir.path("out.exr"));
    for (const char* name : {"R", "G", "B", "A"}) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                EXPECT_NEAR(out.at(name, x, y), in.at(name, x, y), 1e-6);
            }
        }
    }
}

TEST(RenderIds, LargestObjectIdIsAcceptedAndHeldExactly) {
    TempDir dir;
    TestExr e = Exr(Colour("", Imf::FLOAT, true), {});
    // Rounds to 65535, the largest value 16 bits can hold. Only the first sample is replaced, by
    // 7, so one pixel matches --id 7.
    std::vector<float> ids(size_t(W * H), 65535.4f);
    ids[0] = 7.0f;
    e.channels.push_back({"objectid", Imf::FLOAT, ids, 0});
    WriteTestExr(dir.path("in.exr"), e);
    const RunResult r =
        RunHost({"render", dir.path("in.exr"), "-o", dir.path("out.exr"), "--id", "7", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ExrPlanes out = ReadExrPlanes(dir.path("out.exr"));
    // Element 0 is pixel (0, 0), the only one kept. Its neighbour at (1, 0) carries the large ID
    // and must be cleared.
    EXPECT_GT(out.at("A", 0, 0), 0.0f);
    EXPECT_EQ(out.at("A", 1, 0), 0.0f);
}

} // namespace
} // namespace program_test
