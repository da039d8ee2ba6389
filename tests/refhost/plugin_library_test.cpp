// The loader: the plug-in opens by any path to it, and a path that leads to no plug-in is refused
// with a message instead of a crash.
#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(PluginLibrary, RelativePathOpensThePluginAtThatPath) {
    ASSERT_TRUE(zarnith_test::Plugin().ok()) << zarnith_test::Plugin().error();
    // From the plug-in's folder this is the bare file name, which a loader left to itself would
    // look for along its search path first.
    std::error_code ec;
    const fs::path relative = fs::relative(refhost::DefaultPluginPath(), fs::current_path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_FALSE(relative.is_absolute());

    refhost::PluginLibrary again(relative.string());
    ASSERT_TRUE(again.ok()) << again.error();
    // The same module: its entry points are the ones already loaded from the absolute path.
    EXPECT_EQ(again.effectMain(), zarnith_test::Plugin().effectMain());
    EXPECT_EQ(again.dataEntry(), zarnith_test::Plugin().dataEntry());
}

TEST(PluginLibrary, PathWithoutAPluginIsRefusedWithItsName) {
    const fs::path folder = fs::path(refhost::DefaultPluginPath()).parent_path();
    const fs::path notALibrary = folder / "plugin_library_test_not_a_library.bin";
    {
        std::ofstream file(notALibrary, std::ios::binary);
        file << "plain text, no code";
    }
    for (const fs::path& path : {folder / "no_such_plugin_file", notALibrary}) {
        SCOPED_TRACE(path.string());
        refhost::PluginLibrary library(path.string());
        EXPECT_FALSE(library.ok());
        EXPECT_EQ(library.effectMain(), nullptr);
        EXPECT_NE(library.error().find(path.filename().string()), std::string::npos)
            << library.error();
    }
    fs::remove(notALibrary);
}

} // namespace
