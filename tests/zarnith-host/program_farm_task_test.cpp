// A farm task's render without a cluster: `render --frames LIST --task-result FILE` renders
// exactly its frame list, verifies each frame it wrote, records its size and time, and its log
// starts with where and what it renders and ends with each frame's time; a task stopped by
// SIGTERM (a cancel) says which frames it never rendered, apart from those that failed.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "support/program_support.h"

namespace program_test {
namespace {

namespace fs = std::filesystem;

// One record of a task result file. The seconds column has no field here because the tests don't
// check it; size is in bytes and mtimeNs in nanoseconds, to be compared with what stat reports.
struct ResultLine {
    int frame = 0;
    std::string state;
    uintmax_t size = 0;
    int64_t mtimeNs = 0;
};

// Splits on white space in the order frame, state, seconds, size, time. Reading stops at the first
// record that does not parse, so a malformed one shortens the list instead of raising an error;
// callers notice through the counts they expect.
std::vector<ResultLine> ReadResult(const std::string& path) {
    std::vector<ResultLine> lines;
    std::istringstream text(ReadWhole(path));
    ResultLine l;
    double seconds = 0;
    while (text >> l.frame >> l.state >> seconds >> l.size >> l.mtimeNs) {
        lines.push_back(l);
    }
    return lines;
}

TEST(FarmTask, RendersItsFrameListAndRecordsEachFrame) {
    TempDir dir;
    const std::string in = dir.path("in.%04d.exr");
    const std::string out = dir.path("m.%04d.exr");
    ASSERT_EQ(RunHost({"sample", "-o", in, "--frames", "1-8", "--size", "40x24"}).exitCode, 0);
    // Frame 7's input cut short: it fails, the others are written.
    fs::resize_file(FrameName(in, 7), 300);
    // The list has a gap on purpose: inputs exist for 1 to 8, so rendering the whole span 2-7
    // would show up as extra outputs 3 and 4. With --keep-going the damaged frame 7 must not cost
    // the others their render.
    const RunResult r = RunHost({"render", in, "-o", out, "--frames", "2,5-7", "--id", "2", "-j",
                                 "2", "--keep-going", "--task-result", dir.path("task.result")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The first line: the build, the host, the frames and the time.
    const std::string header = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(header.rfind("zarnith-host ", 0), 0u) << r.out;
    EXPECT_NE(header.find(" task on "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": frames 2,5-7, started 20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nframe 5: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntotals: 4 frames, 3 written, 0 unmatted, 1 failed, 0 not rendered, "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("1 of 4 frames failed: 7"), std::string::npos) << r.err;
    // Covers every input frame, not just the listed ones: 1, 3, 4 and 8 were never asked for, and
    // the failed 7 must leave no output behind.
    for (int frame = 1; frame <= 8; ++frame) {
        EXPECT_EQ(fs::exists(FrameName(out, frame)), frame == 2 || frame == 5 || frame == 6)
            << frame;
    }
    const std::vector<ResultLine> result = ReadResult(dir.path("task.result"));
    // Four records for three outputs: the failed frame is recorded too.
    ASSERT_EQ(result.size(), 4u) << ReadWhole(dir.path("task.result"));
    for (const ResultLine& l : result) {
        SCOPED_TRACE(l.frame);
        EXPECT_EQ(l.state, l.frame == 7 ? "failed" : "written");
        if (l.frame != 7) {
            struct stat st {};
            ASSERT_EQ(::stat(FrameName(out, l.frame).c_str(), &st), 0);
            EXPECT_EQ(l.size, uintmax_t(st.st_size));
            // The match is exact to the nanosecond: 2 s and 5 ns must be recorded as 2000000005.
            // The cast comes before the multiplication so that the product is computed in 64 bits.
            EXPECT_EQ(l.mtimeNs, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        }
    }
    // Bad lists are refused as --frames.
    for (const std::string bad : {"2,", "3,x", ",4", "5-3,7"}) {
        // An empty item at either end, a non-number and a backwards range each refuse the whole
        // list, even when another item in it is valid, such as the 7 in "5-3,7".
        const RunResult refused = RunHost({"render", in, "-o", out, "--frames", bad});
        EXPECT_EQ(refused.exitCode, 1) << bad << ": " << refused.err;
        EXPECT_EQ(refused.err, "zarnith-host: --frames '" + bad +
                                   "': expected a list of FIRST-LAST or FRAME joined by commas, "
                                   "frames 0 or above, FIRST <= LAST\n");
    }
}

TEST(FarmTask, ACancelledTaskNamesTheFramesItNeverRendered) {
    TempDir dir;
    const std::string in = dir.path("in.%04d.exr");
    const std::string out = dir.path("m.%04d.exr");
    // The signal has to land while frames are still waiting, so these are far larger than the
    // 40x24 samples of the test above. One sample is copied to all 30 names.
    WriteSample(dir.path("in.exr"), "960x540");
    for (int frame = 1; frame <= 30; ++frame) {
        fs::copy_file(dir.path("in.exr"), FrameName(in, frame));
    }
    fs::resize_file(FrameName(in, 2), 3000); // fails at once
    // A single worker is what lets the checks below expect the unrendered frames to form one
    // unbroken run at the end of the range.
    RunningHost host({"render", in, "-o", out, "--frames", "1-30", "-j", "1", "--feather", "3",
                      "--keep-going", "--task-result", dir.path("task.result")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Once output 4 exists, the failure of frame 2 is already behind the worker, so both outcomes,
    // failed and not rendered, occur in the same run.
    while (!fs::exists(FrameName(out, 4)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The loop also ends at the deadline, so this tells a slow or stuck render from one that is
    // ready for the signal.
    ASSERT_TRUE(fs::exists(FrameName(out, 4)));
    ::kill(host.pid(), SIGTERM);
    const RunResult r = host.wait();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("1 of 30 frames failed: 2\n"), std::string::npos) << r.err;
    std::vector<int> missing;
    // Looks at the disk only after the process has ended, since the number of frames finished
    // before the signal took effect varies. Starts at 3 because frame 2 has no output either, but
    // counts as failed.
    for (int frame = 3; frame <= 30; ++frame) {
        if (!fs::exists(FrameName(out, frame))) {
            missing.push_back(frame);
        }
    }
    ASSERT_FALSE(missing.empty());
    const std::string list = std::to_string(missing.front()) + "-30";
    // Holds only if there are no gaps: with 6 to 30 missing, 30 - 6 + 1 = 25 frames.
    EXPECT_EQ(missing.back() - missing.front() + 1, int(missing.size()));
    EXPECT_NE(r.err.find("interrupted: " + std::to_string(missing.size()) +
                         " of 30 frames not rendered: " + list + "\n"),
              std::string::npos)
        << r.err;
    // The result file must agree with the disk; counting the failed frame 2 as unrendered would
    // make this one too many.
    int unrendered = 0;
    for (const ResultLine& l : ReadResult(dir.path("task.result"))) {
        unrendered += l.state == "unrendered" ? 1 : 0;
    }
    EXPECT_EQ(unrendered, int(missing.size()));
    EXPECT_NE(r.out.find("frame " + std::to_string(missing.front()) + ": not rendered\n"),
              std::string::npos)
        << r.out;
}

} // namespace
} // namespace program_test
