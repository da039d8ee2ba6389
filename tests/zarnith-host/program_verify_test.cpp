// `verify`, case by case: a rendered sequence of four frames, one fault made in it (a frame
// missing at the start, middle or end, empty, cut short, without alpha, of another size, at a
// shifted data window), as EXR and as PNG, with and without --like. Each case must name exactly
// its frame, with the reason, or pass a sound sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <png.h>

#include "support/program_support.h"

namespace program_test {
namespace {

namespace fs = std::filesystem;

// A frame rewritten with the OpenEXR library: `keep` of its channels, its data window moved by
// `shift`.
void RewriteExr(const std::string& path, const std::vector<std::string>& keep,
                Imath::V2i shift = {0, 0}) {
    const ExrPlanes planes = ReadExrPlanes(path);
    TestExr exr;
    exr.width = planes.width;
    exr.height = planes.height;
    exr.origin = planes.dataWindow.min + shift;
    for (const std::string& name : keep) {
        exr.channels.push_back({name, planes.types.at(name), planes.planes.at(name)});
    }
    WriteTestExr(path, exr);
}

// A frame rewritten as an RGB PNG of its size: no alpha.
void RewritePngWithoutAlpha(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    png_image_free(&image);
    const png_uint_32 width = image.width, height = image.height;
    std::vector<unsigned char> rgb(size_t(width) * height * 3, 128);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = width;
    out.height = height;
    out.format = PNG_FORMAT_RGB;
    ASSERT_NE(png_image_write_to_file(&out, path.c_str(), 0, rgb.data(), 0, nullptr), 0);
}

struct Sequence {
    std::string in;  // in.%04d.exr
    std::string out; // m.%04d.exr or .png
};

struct VerifyCase {
    const char* what;
    const char* format; // "exr", "png" or nullptr for both
    bool like;
    std::function<void(const TempDir&, const Sequence&)> fault;
    int frame; // the frame it must name; 0: the sequence is whole
    // What follows "PATH: " on the frame's line; where empty, only that the line names it.
    std::function<std::string(const Sequence&)> why;
};

TEST(VerifyCases, EachFaultNamesExactlyItsFrameAndWhy) {
    TempDir source;
    const RunResult made =
        RunHost({"sample", "-o", source.path("in.%04d.exr"), "--frames", "1-4", "--size", "40x24"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    WriteSample(source.path("big.exr"), "48x27");

    const auto remove = [](int frame) {
        return [frame](const TempDir&, const Sequence& s) { fs::remove(FrameName(s.out, frame)); };
    };
    const auto missing = [](const Sequence&) { return std::string("missing"); };
    const auto otherSize = [](const TempDir& dir, const Sequence& s) {
        ASSERT_EQ(
            RunHost({"render", dir.path("big.exr"), "-o", FrameName(s.out, 3), "-q"}).exitCode, 0);
    };
    const VerifyCase cases[] = {
        {"whole", nullptr, false, {}, 0, {}},
        {"whole, like its input", nullptr, true, {}, 0, {}},
        {"the first frame missing", nullptr, false, remove(1), 1, missing},
        {"a middle frame missing", nullptr, false, remove(2), 2, missing},
        {"the last frame missing", nullptr, false, remove(4), 4, missing},
        {"the last frame missing, like its input", nullptr, true, remove(4), 4, missing},
        {"a frame of zero bytes",
         nullptr,
         false,
         [](const TempDir&, const Sequence& s) {
             std::ofstream(FrameName(s.out, 3), std::ios::trunc);
         },
         3,
         {}},
        {"a frame cut short",
         nullptr,
         false,
         [](const TempDir&, const Sequence& s) {
             const std::string path = FrameName(s.out, 2);
             fs::resize_file(path, fs::file_size(path) * 2 / 3);
         },
         2,
         {}},
        {"a frame without alpha", "exr", false,
         [](const TempDir&, const Sequence& s) {
             RewriteExr(FrameName(s.out, 4), {"R", "G", "B"});
         },
         4, [](const Sequence&) { return std::string("no channel A"); }},
        {"a frame without alpha", "png", false,
         [](const TempDir&, const Sequence& s) { RewritePngWithoutAlpha(FrameName(s.out, 4)); }, 4,
         [](const Sequence&) { return std::string("no channel A"); }},
        {"a frame of another size", nullptr, false, otherSize, 3,
         [](const Sequence&) {
             return std::string("48 x 27 pixels where the others have 40 x 24");
         }},
        {"a frame of another size, like its input", nullptr, true, otherSize, 3,
         [](const Sequence& s) {
             return "48 x 27 pixels, " + FrameName(s.in, 3) + " has 40 x 24";
         }},
        {"a frame at a shifted data window, like its input", "exr", true,
         [](const TempDir&, const Sequence& s) {
             RewriteExr(FrameName(s.out, 2), {"R", "G", "B", "A"}, {5, -3});
         },
         2,
         [](const Sequence& s) {
             return "40 x 24 pixels at (5, -3), where " + FrameName(s.in, 2) +
                    " has them at (0, 0)";
         }},
        // Without --like, only the size is held against the other frames'.
        {"a frame at a shifted data window",
         "exr",
         false,
         [](const TempDir&, const Sequence& s) {
             RewriteExr(FrameName(s.out, 2), {"R", "G", "B", "A"}, {5, -3});
         },
         0,
         {}},
    };
    for (const char* format : {"exr", "png"}) {
        for (const VerifyCase& c : cases) {
            if (c.format != nullptr && std::string(c.format) != format) {
                continue;
            }
            SCOPED_TRACE(std::string(format) + ": " + c.what);
            TempDir dir;
            fs::copy(source.root(), dir.root(), fs::copy_options::recursive);
            const Sequence s{dir.path("in.%04d.exr"), dir.path(std::string("m.%04d.") + format)};
            ASSERT_EQ(RunHost({"render", s.in, "-o", s.out, "--frames", "1-4", "-q"}).exitCode, 0);
            if (c.fault) {
                c.fault(dir, s);
            }
            std::vector<std::string> args = {"verify", s.out, "--frames", "1-4"};
            if (c.like) {
                args.insert(args.end(), {"--like", s.in});
            }
            const RunResult r = RunHost(args);
            if (c.frame == 0) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(r.out, "all 4 frames whole: " + FrameName(s.out, 1) + " to " +
                                     FrameName(s.out, 4) + "\n");
                continue;
            }
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, std::to_string(c.frame) + "\n");
            const std::string line = "zarnith-host: " + FrameName(s.out, c.frame) + ": ";
            const std::string count = "zarnith-host: 1 of 4 frames missing or damaged\n";
            if (c.why) {
                EXPECT_EQ(r.err, line + c.why(s) + "\n" + count);
            } else {
                EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
                EXPECT_TRUE(r.err.ends_with(count)) << r.err;
            }
        }
    }
}

} // namespace
} // namespace program_test
