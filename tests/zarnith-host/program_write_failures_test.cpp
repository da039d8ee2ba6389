// Writing an output file that the system refuses part-way (here a file-size limit, as a full disk
// would) or at its end (a failed fsync or close): the command fails with one line naming the file
// and the system's reason, no temporary file is left, and a file already at the output's name is
// left as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/program_limits.h"
#include "support/program_support.h"

namespace program_test {
namespace {

struct WriteFailureCase {
    const char* name;
    const char* inputSize; // of the sample rendered
    const char* output;    // "%04d" for a sequence of five frames
    uint64_t limit;        // bytes a file may have
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteFailures : public ::testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailures, CommandFailsNamingTheFileAndKeepsTheOlderFile) {
    const WriteFailureCase& c = GetParam();
    TempDir dir;
    const bool sequence = std::strstr(c.output, "%04d") != nullptr;
    std::vector<std::string> args = {"render", dir.path(sequence ? "in.%04d.exr" : "in.exr"),
                                     "-o",     dir.path(c.output),
                                     "--id",   "2",
                                     "-q"};
    std::string olderName = c.output;
    if (sequence) {
        for (int f = 1; f <= 5; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "in.%04d.exr", f);
            WriteSample(dir.path(name), c.inputSize);
        }
        args.insert(args.end(), {"--frames", "1-5", "-j", "3"});
        olderName.replace(olderName.find("%04d"), 4, "0001");
    } else {
        WriteSample(dir.path("in.exr"), c.inputSize);
    }
    const std::string older = "an older file of the output's name\n";
    std::ofstream(dir.path(olderName)) << older;
    const std::vector<std::string> before = dir.files();

    const RunResult r = RunHostWithFileSizeLimit(args, c.limit);

    EXPECT_EQ(r.exitCode, 1) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(dir.path(sequence ? "" : c.output)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
    // No temporary file, no output beyond what was there (a sequence stops at its first failure,
    // and each of its frames is larger than the limit).
    EXPECT_EQ(dir.files(), before);
    EXPECT_EQ(ReadWhole(dir.path(olderName)), older);
}

// Files smaller than the stream's buffer fail only when the library seeks back to write its offset
// table (EXR) or at the final flush; larger ones fail while the pixels are written.
INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailures,
    ::testing::Values(WriteFailureCase{"exr_small", "32x18", "out.exr", 1000},
                      WriteFailureCase{"exr_large", "640x360", "out.exr", 100000},
                      WriteFailureCase{"png_small", "32x18", "out.png", 500},
                      WriteFailureCase{"png_large", "640x360", "out.png", 100000},
                      WriteFailureCase{"exr_sequence", "64x40", "out.%04d.exr", 2000},
                      WriteFailureCase{"png_sequence", "64x40", "out.%04d.png", 2000}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& p) { return p.param.name; });

// An output whose every write went through but whose fsync or close fails (a preloaded library
// fails them on the output's temporary file): the same outcome, with the system's reason.
TEST(WriteFailuresAtTheEnd, AFailedSyncOrCloseFailsTheCommandAndKeepsTheOlderFile) {
    for (const char* call : {"fsync", "close"}) {
        for (const char* output : {"out.exr", "out.png"}) {
            SCOPED_TRACE(std::string(call) + " of " + output);
            TempDir dir;
            WriteSample(dir.path("in.exr"), "32x18");
            const std::string older = "an older file of the output's name\n";
            std::ofstream(dir.path(output)) << older;
            const std::vector<std::string> before = dir.files();

            // The sanitizers' runtimes would refuse a library loaded ahead of them.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            setenv("ZARNITH_SHIM_FAIL", call, 1);
            setenv("ZARNITH_SHIM_PATTERN", ("/." + std::string(output) + ".").c_str(), 1);
            setenv("LD_PRELOAD", ZARNITH_FAIL_SYNC_SHIM, 1);
            const RunResult r =
                RunHost({"render", dir.path("in.exr"), "-o", dir.path(output), "--id", "2", "-q"});
            unsetenv("LD_PRELOAD");
            unsetenv("ZARNITH_SHIM_FAIL");
            unsetenv("ZARNITH_SHIM_PATTERN");
            unsetenv("ASAN_OPTIONS");

            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(r.err, "zarnith-host: " + dir.path(output) +
                                 ": cannot write: " + std::strerror(EIO) + "\n");
            EXPECT_EQ(dir.files(), before) << "no temporary file";
            EXPECT_EQ(ReadWhole(dir.path(output)), older);
        }
    }
}

} // namespace
} // namespace program_test
