// The selection flags as the program takes them: --id's entries each as given, up to the highest
// ID that ID Selection declares; --name and --exclude each value verbatim (a bracket expression is
// a pattern of one character, never a list; a name as `names` lists it, escapes included, pastes
// back); a farm's tasks get them unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "layerio/cryptomatte_id.h"
#include "layerio/murmur_hash3.h"
#include "support/program_support.h"

namespace program_test {
namespace {

// `text` as a JSON string, its bytes above 0x7F as they stand.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X",
                          unsigned(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A layer one pixel high with a pixel for each of `names`, wholly that name's object in its
// CryptoObject layer, and a manifest of them all.
TestExr OnePixelEach(const std::vector<std::string>& names) {
    TestExr e;
    e.width = int(names.size());
    e.height = 1;
    const std::vector<float> one(names.size(), 1.0f), zero(names.size(), 0.0f);
    std::vector<float> ids;
    std::string manifest;
    for (const std::string& name : names) {
        ids.push_back(layerio::CryptomatteIdFloat(layerio::MurmurHash3_32(name)));
        manifest += manifest.empty() ? '{' : ',';
        manifest += JsonString(name);
        manifest += ":\"" + layerio::HexId(layerio::CryptomatteIdBitsOfName(name)) + "\"";
    }
    e.channels = {{"R", Imf::FLOAT, one, 0},
                  {"G", Imf::FLOAT, one, 0},
                  {"B", Imf::FLOAT, one, 0},
                  {"A", Imf::FLOAT, one, 0},
                  {"CryptoObject00.R", Imf::FLOAT, ids, 0},
                  {"CryptoObject00.G", Imf::FLOAT, one, 0},
                  {"CryptoObject00.B", Imf::FLOAT, zero, 0},
                  {"CryptoObject00.A", Imf::FLOAT, zero, 0}};
    const std::string key =
        "cryptomatte/" + layerio::HexId(layerio::MurmurHash3_32("CryptoObject")).substr(0, 7) + "/";
    e.attributes = {{key + "name", "CryptoObject"}, {key + "manifest", manifest + "}"}};
    return e;
}

// The names column of a `names` listing.
std::set<std::string> ListedNames(const std::string& listing) {
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        names.insert(line.substr(tab + 1, line.rfind('\t') - tab - 1));
    }
    return names;
}

TEST(SelectionFlags, ABracketExpressionIsOnePatternTakenVerbatim) {
    // Names that fnmatch's brackets, stars and escapes tell apart. `names` shows `a\b` as `a\\b`.
    TempDir dir;
    const std::string file = dir.path("names.exr");
    WriteTestExr(file, OnePixelEach({"a", "b", "*", "a*", "ab", "a?", "a\\b", "[ab]", "red box"}));
    const struct {
        std::vector<std::string> flags;
        std::set<std::string> listed;
    } cases[] = {
        // One character of a set, never the names that the set's letters spell.
        {{"--name", "[ab]"}, {"a", "b"}},
        {{"--name", "[b*]"}, {"b", "*"}},
        {{"--name", "[red box]"}, {"b"}},
        {{"--name", "[*sphere,red box]"}, {"*", "b"}},
        {{"--name", "[ab]", "--name", "red box"}, {"a", "b", "red box"}},
        {{"--exclude", "[ab]"}, {"*", "a*", "ab", "a?", "a\\\\b", "[ab]", "red box"}},
        {{"--name", "a*", "--exclude", "[ab]"}, {"a*", "ab", "a?", "a\\\\b"}},
        // Escaped, the brackets and the star are the name's own characters.
        {{"--name", "\\[ab]"}, {"[ab]"}},
        {{"--name", "a\\*"}, {"a*"}},
        {{"--name", "a\\\\b"}, {"a\\\\b"}},
        {{"--name", "a?"}, {"a*", "ab", "a?"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"names", file};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = RunHost(args);
        SCOPED_TRACE(args.back());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ListedNames(r.out), c.listed) << r.out;
    }
    // An empty set names no character: matching no name, it is refused as such, by its text.
    for (const char* flag : {"--name", "--exclude"}) {
        const RunResult r = RunHost({"names", file, flag, "[]"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "zarnith-host: " + std::string(flag) + " []: " + file +
                             " (Cryptomatte layer CryptoObject) has no object whose name matches "
                             "it\n");
    }
}

// A name as `names` lists it (what a terminal would not print as it stands escaped as \xNN, a
// backslash as \\) pastes back into --name and --exclude: it selects that name and no other.
TEST(SelectionFlags, AListedNamePastesBackIntoNameAndExclude) {
    const struct {
        const char* what;
        std::string name;
        std::string listed;
    } cases[] = {
        {"right-to-left override",
         "RLO \xE2\x80\xAE"
         "evil",
         "RLO \\xE2\\x80\\xAEevil"},
        {"zero width space",
         "zero\xE2\x80\x8B"
         "width",
         "zero\\xE2\\x80\\x8Bwidth"},
        {"isolates",
         "\xE2\x81\xA6"
         "iso\xE2\x81\xA9",
         "\\xE2\\x81\\xA6iso\\xE2\\x81\\xA9"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "bom",
         "\\xEF\\xBB\\xBFbom"},
        {"soft hyphen",
         "soft\xC2\xAD"
         "hyphen",
         "soft\\xC2\\xADhyphen"},
        {"line separator",
         "line\xE2\x80\xA8"
         "two",
         "line\\xE2\\x80\\xA8two"},
        {"paragraph separator",
         "para\xE2\x80\xA9"
         "two",
         "para\\xE2\\x80\\xA9two"},
        {"joiners, kept", "\xD9\x85\xE2\x80\x8C\xD9\x8A \xE0\xA4\x95\xE2\x80\x8D",
         "\xD9\x85\xE2\x80\x8C\xD9\x8A \xE0\xA4\x95\xE2\x80\x8D"},
        {"control characters", "tab\there\x1B[2J", "tab\\x09here\\x1B[2J"},
        {"a C1 control", "c1\xC2\x85", "c1\\xC2\\x85"},
        {"a backslash", "back\\slash", "back\\\\slash"},
        {"a backslash before x41", "a\\x41", "a\\\\x41"},
    };
    std::vector<std::string> names = {"plain"};
    for (const auto& c : cases) {
        names.push_back(c.name);
    }
    TempDir dir;
    const std::string file = dir.path("names.exr");
    WriteTestExr(file, OnePixelEach(names));
    const RunResult all = RunHost({"names", file});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    std::set<std::string> everyListed = {"plain"};
    for (const auto& c : cases) {
        everyListed.insert(c.listed);
    }
    ASSERT_EQ(ListedNames(all.out), everyListed) << all.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = RunHost({"names", file, "--name", c.listed});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ListedNames(r.out), std::set<std::string>{c.listed}) << r.out;
        r = RunHost({"names", file, "--exclude", c.listed});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::set<std::string> rest = everyListed;
        rest.erase(c.listed);
        EXPECT_EQ(ListedNames(r.out), rest) << r.out;
    }
    // The render of a pasted name is that name's pixel.
    const RunResult r =
        RunHost({"render", file, "-o", dir.path("m.exr"), "-q", "--name", cases[0].listed});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<float> alpha = ReadExrPlanes(dir.path("m.exr")).planes.at("A");
    ASSERT_EQ(alpha.size(), names.size());
    EXPECT_EQ(std::count(alpha.begin(), alpha.end(), 1.0f), 1);
}

TEST(SelectionFlags, AFarmTaskCarriesTheValuesAsGiven) {
    TempDir dir;
    const std::vector<std::string> farm = {"render",   dir.path("in.%04d.exr"),
                                           "-o",       dir.path("m.%04d.exr"),
                                           "--frames", "1-2",
                                           "--farm",   "slurm",
                                           "--dry-run"};
    std::vector<std::string> args = farm;
    args.insert(args.end(), {"--name", "[ab]", "--name", "[*sphere,red box]", "--exclude", "[]"});
    RunResult r = RunHost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" --name '[ab]' --name '[*sphere,red box]' --exclude '[]' "),
              std::string::npos)
        << r.out;
    // An ID beyond 32 bits reaches the task as given (which refuses it), never wrapped onto 3.
    args = farm;
    args.insert(args.end(), {"--id", "1,4294967299"});
    r = RunHost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" --id 1,4294967299 "), std::string::npos) << r.out;
}

// The highest ID that ID Selection declares is taken, alone and in a set, and a set of materials
// keeps the highest material ID (255) as any other.
TEST(SelectionFlags, TheHighestIdsAreKept) {
    TempDir dir;
    TestExr e;
    e.width = 4;
    e.height = 1;
    const std::vector<float> one(4, 1.0f);
    e.channels = {{"R", Imf::FLOAT, one, 0},
                  {"G", Imf::FLOAT, one, 0},
                  {"B", Imf::FLOAT, one, 0},
                  {"A", Imf::FLOAT, one, 0},
                  {"ObjectID", Imf::FLOAT, {1, 32000, 5, 31999}, 0},
                  {"MaterialID", Imf::FLOAT, {3, 255, 7, 254}, 0}};
    WriteTestExr(dir.path("ids.exr"), e);
    const struct {
        std::vector<std::string> flags;
        std::vector<float> alpha;
    } cases[] = {
        {{"--id", "32000"}, {0, 1, 0, 0}},
        {{"--id", "1,32000"}, {1, 1, 0, 0}},
        {{"--channel", "material", "--id", "3,255"}, {1, 1, 0, 0}},
        {{"--channel", "material", "--id", "255"}, {0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", dir.path("ids.exr"), "-o", dir.path("m.exr"),
                                         "-q"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(args.back());
        const RunResult r = RunHost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadExrPlanes(dir.path("m.exr")).planes.at("A"), c.alpha);
    }
}

} // namespace
} // namespace program_test
