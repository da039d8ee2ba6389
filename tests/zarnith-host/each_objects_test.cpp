// The file-safe names of --each's files and --pack's channels: every object's name distinct, in
// a file system that ignores letter case too, and short enough for any file name.
#include <gtest/gtest.h>

#include <set>

#include "zarnith-host/each_objects.h"

namespace zarnith_host {
namespace {

// A leading dot or dash is replaced though both are kept further in, so ".." gives "_." and "-rf"
// gives "_rf". Runs are of bytes: the space and four UTF-8 bytes after "Kugel" make one
// underscore.
TEST(FileSafeName, KeepsSafeBytesAndMakesEveryOtherRunOneUnderscore) {
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Tree_01.left-2", "Tree_01.left-2"},
        {"red box", "red_box"},
        {"a/b\\c:d", "a_b_c_d"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"-rf", "_rf"},
        {"Kugel \xC3\xA4\xC3\xB6", "Kugel_"},
        {"%n %04d", "_n_04d"},
        {"\x01\x7F", "_"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSafeName(c.name), c.safe) << c.name;
    }
}

// "Tree" and "tree" differ only in case, so both take their ID as a suffix, not just the later
// one; "Tree?" becomes "Tree_" and stays clear of them.
TEST(NameFiles, ResolvesCollisionsLengthAndMissingNamesByTheId) {
    const std::string longName(300, 'x');
    std::vector<EachObject> objects = {
        {"Tree", "0000000a", 0, ""},
        {"tree", "0000000b", 0, ""},
        {"Tree?", "0000000c", 0, ""},
        {"Rock", "0000000d", 0, ""},
        {longName, "0000000e", 0, ""},
        {longName + "y", "0000000f", 0, ""},
        {"", "17", 17, ""},
    };
    NameFiles(objects);
    EXPECT_EQ(objects[0].fileName, "Tree~0000000a");
    EXPECT_EQ(objects[1].fileName, "tree~0000000b");
    EXPECT_EQ(objects[2].fileName, "Tree_");
    EXPECT_EQ(objects[3].fileName, "Rock");
    // The long names differ only past byte 300, so cutting makes them equal: 91 bytes plus "~" and
    // eight ID digits is 100.
    EXPECT_EQ(objects[4].fileName, std::string(91, 'x') + "~0000000e");
    EXPECT_EQ(objects[5].fileName, std::string(91, 'x') + "~0000000f");
    EXPECT_EQ(objects[6].fileName, "id_17");
    std::set<std::string> distinct;
    for (const EachObject& o : objects) {
        // The 9 allows for the "~" and eight digits of a suffix.
        EXPECT_LE(o.fileName.size(), MaxFileNameBytes + 9);
        distinct.insert(o.fileName);
    }
    EXPECT_EQ(distinct.size(), objects.size());
}

} // namespace
} // namespace zarnith_host
