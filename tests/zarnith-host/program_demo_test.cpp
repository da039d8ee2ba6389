// zarnith-host demo: the README's first command. It writes the files it names, and they hold the
// mattes they claim.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "layerio/png_io.h"
#include "support/program_support.h"

namespace program_test {
namespace {

TEST(Demo, WritesTheFilesItNamesAndTheObjectMatteKeepsOnlyThatObject) {
    TempDir dir;
    const std::string folder = dir.path("out");
    const RunResult r = RunHost({"demo", "-o", folder});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int written = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("wrote ", 0) == 0) {
            const std::string path = line.substr(6, line.find(':') - 6);
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
            EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
            ++written;
        }
    }
    EXPECT_EQ(written, 6) << r.out;

    const ExrPlanes scene = ReadExrPlanes(folder + "/scene.exr");
    const layerio::PngPixels matte = layerio::ReadPng(folder + "/object-2.png");
    ASSERT_EQ(matte.width, scene.width);
    ASSERT_EQ(matte.height, scene.height);
    int kept = 0;
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) {
            const bool object2 = scene.at("ObjectID", x, y) == 2.0f;
            const int alpha = int(std::lround(scene.at("A", x, y) * 255.0f));
            ASSERT_EQ(matte.at(x, y, 3), object2 ? alpha : 0) << "(" << x << ", " << y << ")";
            kept += object2 ? 1 : 0;
        }
    }
    EXPECT_GT(kept, 10000);
}

// What the demo suggests runs as written where the demo ran: it names the program by the path that
// started it, not by a name that may not be on the PATH.
TEST(Demo, SuggestsCommandsThatRunAsWritten) {
    TempDir dir;
    const RunResult r = RunHost({"demo", "-o", dir.path("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> suggestions;
    while (std::getline(lines, line)) {
        if (line.rfind("Try: ", 0) == 0) {
            suggestions.push_back(line.substr(5));
        }
    }
    ASSERT_EQ(suggestions.size(), 2u) << r.out;
    for (const std::string& s : suggestions) {
        EXPECT_EQ(s.rfind(std::string(ZARNITH_HOST_PROGRAM) + " ", 0), 0u) << s;
    }
    EXPECT_NE(suggestions[1].find(" view " + dir.path("out") + "/scene.exr"), std::string::npos)
        << suggestions[1];
    const std::string render = "cd '" + dir.root() + "' && " + suggestions[0] + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(render.c_str()), 0) << suggestions[0];
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path("matte.png")));
}

} // namespace
} // namespace program_test
