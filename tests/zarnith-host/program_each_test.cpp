// render --each and --pack: every object's matte from one read of the layer, each the same file
// (or, packed, the same alpha) as the render of that object alone, under every control; the list
// written beside the outputs, and verify naming the object files that are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/program_support.h"

namespace program_test {
namespace {

const std::string BlenderRender =
    std::string(ZARNITH_TEST_FIXTURES) + "/blender/render_480x270.exr";

struct ListedObject {
    std::string id;
    std::string file;
    std::string name;
};

// The list a render wrote beside -o `output`, its column line first.
std::vector<ListedObject> ReadList(const std::string& output) {
    std::istringstream list(ReadWhole(output + ".objects"));
    std::string line;
    std::getline(list, line);
    EXPECT_EQ(line, "ID\tfile name\tname");
    std::vector<ListedObject> objects;
    while (std::getline(list, line)) {
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        objects.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return objects;
}

// Each flag set's --each outputs hold the bytes of the render of each object alone: by name where
// the IDs come from Cryptomatte, by its pass index (%i) from the ID pass.
TEST(RenderEach, EveryMatteIsTheSingleRenderOfItsObject) {
    const std::vector<std::vector<std::string>> flagSets = {
        {"--id-source", "cryptomatte", "--coverage"},
        {"--id-source", "cryptomatte", "--coverage", "--invert", "--feather", "3"},
        {"--id-source", "cryptomatte"},
        {},
        {"--depth", "8", "--feather", "1.5", "--invert"},
    };
    TempDir dir;
    for (size_t set = 0; set < flagSets.size(); ++set) {
        const std::vector<std::string>& flags = flagSets[set];
        const bool byName = !flags.empty() && flags[0] == "--id-source";
        const std::string folder = dir.path("set" + std::to_string(set));
        std::filesystem::create_directory(folder);
        const std::string pattern = folder + "/%n.exr";
        std::vector<std::string> args = {"render", BlenderRender, "-o", pattern, "-q", "--each"};
        args.insert(args.end(), flags.begin(), flags.end());
        const RunResult each = RunHost(args);
        ASSERT_EQ(each.exitCode, 0) << each.err;
        const std::vector<ListedObject> objects = ReadList(pattern);
        ASSERT_EQ(objects.size(), 7u) << set;
        for (const ListedObject& o : objects) {
            EXPECT_EQ(o.file, o.name); // the fixture's names are safe as they stand
            const std::string single = dir.path("single.exr");
            std::vector<std::string> one = {"render", BlenderRender, "-o", single, "-q"};
            one.insert(one.end(), flags.begin(), flags.end());
            one.insert(one.end(), {byName ? "--name" : "--id", byName ? o.name : o.id});
            const RunResult r = RunHost(one);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string made = ReadWhole(folder + "/" + o.file + ".exr");
            EXPECT_FALSE(made.empty()) << o.file;
            EXPECT_TRUE(made == ReadWhole(single)) << "set " << set << ": " << o.name;
        }
    }
}

// A selection limits the objects; %i names the files by the Cryptomatte IDs.
TEST(RenderEach, TheSelectionChoosesTheObjectsAndPercentINamesThemById) {
    TempDir dir;
    const std::string pattern = dir.path("m_%i.png");
    const RunResult r = RunHost({"render", BlenderRender, "-o", pattern, "-q", "--each", "--name",
                                 "[BC]*", "--exclude", "Crate", "--coverage"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<ListedObject> objects = ReadList(pattern);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, "Ball");
    EXPECT_EQ(objects[1].name, "Block");
    std::vector<std::string> expected = {"m_%i.png.objects", "m_" + objects[0].id + ".png",
                                         "m_" + objects[1].id + ".png"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.files(), expected);
    EXPECT_EQ(objects[0].id.size(), 8u);
}

// --pack: one file, a channel per object holding the alpha of that object's single render.
TEST(RenderEach, PackHoldsEachObjectsAlphaAsAChannel) {
    TempDir dir;
    WriteSample(dir.path("scene.exr"), "160x90");
    const std::string pack = dir.path("pack.exr");
    const RunResult r = RunHost({"render", dir.path("scene.exr"), "-o", pack, "-q", "--pack",
                                 "--id-source", "cryptomatte", "--coverage", "--feather", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ExrPlanes packed = ReadExrPlanes(pack);
    const std::vector<ListedObject> objects = ReadList(pack);
    ASSERT_GE(objects.size(), 5u);
    EXPECT_EQ(packed.planes.size(), objects.size());
    EXPECT_EQ(packed.compression, Imf::ZIP_COMPRESSION);
    for (const ListedObject& o : objects) {
        ASSERT_TRUE(packed.has(o.file + ".A")) << o.file;
        const std::string single = dir.path("single.exr");
        const RunResult s =
            RunHost({"render", dir.path("scene.exr"), "-o", single, "-q", "--id-source",
                     "cryptomatte", "--coverage", "--feather", "2", "--name", o.name});
        ASSERT_EQ(s.exitCode, 0) << s.err;
        EXPECT_EQ(packed.planes.at(o.file + ".A"), ReadExrPlanes(single).planes.at("A")) << o.name;
    }
}

// Over a sequence, every object has a file every frame (an empty matte where a frame lacks it),
// rendered with -j; verify learns the objects from the list and names a missing object's file.
TEST(RenderEach, SequencesAreVerifiedObjectByObject) {
    TempDir dir;
    const RunResult s =
        RunHost({"sample", "-o", dir.path("in.%04d.exr"), "--frames", "1-3", "--size", "64x36"});
    ASSERT_EQ(s.exitCode, 0) << s.err;
    for (const bool pack : {false, true}) {
        const std::string pattern = dir.path(pack ? "p.%04d.exr" : "%n.%04d.exr");
        const RunResult r =
            RunHost({"render", dir.path("in.%04d.exr"), "-o", pattern, "--frames", "1-3", "-j", "2",
                     "-q", pack ? "--pack" : "--each", "--coverage"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<ListedObject> objects = ReadList(pattern);
        ASSERT_GE(objects.size(), 5u);
        const RunResult whole = RunHost({"verify", pattern, "--frames", "1-3"});
        EXPECT_EQ(whole.exitCode, 0) << whole.err;
        const std::string gone =
            pack ? FrameName(pattern, 2) : dir.path(objects[1].file + "." + "0002.exr");
        ASSERT_TRUE(std::filesystem::remove(gone));
        const RunResult missing = RunHost({"verify", pattern, "--frames", "1-3"});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.out, pack ? "2\n" : objects[1].file + ": 2\n");
        EXPECT_NE(missing.err.find(gone + ": missing"), std::string::npos) << missing.err;
    }
}

// What --each and --pack cannot do is refused before anything is written.
TEST(RenderEach, RefusesOutputsItCannotName) {
    TempDir dir;
    const struct {
        std::vector<std::string> flags;
        std::string says;
        int exitCode = 1;
    } cases[] = {
        {{"-o", dir.path("m.exr"), "--each"}, "name it with %n"},
        {{"-o", dir.path("%n.exr")}, "name the files of --each"},
        {{"-o", dir.path("%n.exr"), "--pack"}, "--pack writes one file a frame"},
        {{"-o", dir.path("p.png"), "--pack"}, "--pack writes an EXR"},
        {{"-o", dir.path("%n.exr"), "--each", "--pack"}, "choose one"},
        {{"-o", dir.path("%n") + "/m.exr", "--each"}, "not its folder"},
        {{"-o", dir.path(std::string(248, 'x') + "%n.exr"), "--each"}, "shorten the rest of -o"},
        {{"-o", dir.path("%n.exr"), "--each", "--name", "Nothing"}, "Nothing"},
        {{"-o", dir.path("%n.%04d.exr"), "--each", "--frames", "1-2", "--farm", "slurm",
          "--dry-run"},
         "use --pack",
         2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", BlenderRender, "--id-source", "cryptomatte"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = RunHost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(dir.files(), std::vector<std::string>{}) << c.says;
    }
}

// A pack holds every matte of a frame at once: one that --max-bytes cannot hold beside its frame
// is refused before anything is written, and fits once its mattes are half floats.
TEST(RenderEach, PackBeyondMaxBytesIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string pack = dir.path("pack.exr");
    const std::vector<std::string> args = {"render", BlenderRender, "-o",          pack,
                                           "--pack", "--id-source", "cryptomatte", "-q"};
    std::vector<std::string> tiny = args;
    tiny.insert(tiny.end(), {"--max-bytes", "1"});
    const RunResult probe = RunHost(tiny);
    const size_t open = probe.err.find(" (");
    ASSERT_NE(open, std::string::npos) << probe.err;
    const long long frameBytes = std::stoll(probe.err.substr(open + 2));
    const long long mattes = 7LL * 480 * 270 * 4;
    std::vector<std::string> between = args;
    between.insert(between.end(), {"--max-bytes", std::to_string(frameBytes + mattes * 3 / 4)});
    const RunResult refused = RunHost(between);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("a pack of 7 mattes of 480 x 270 pixels"), std::string::npos)
        << refused.err;
    EXPECT_EQ(dir.files(), std::vector<std::string>{});
    between.insert(between.end(), {"--exr-type", "half"});
    const RunResult half = RunHost(between);
    EXPECT_EQ(half.exitCode, 0) << half.err;
    EXPECT_EQ(ReadExrPlanes(pack).types.at("Globe.A"), Imf::HALF);
}

} // namespace
} // namespace program_test
