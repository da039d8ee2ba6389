// A sequence with faults in it: `verify` names the missing and damaged frames as one frame list,
// `render --keep-going` renders every frame it can and names the ones it could not, and a render
// leaves no temporary file behind, whether it is stopped by a signal or finds the leftovers of a
// run that was killed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "layerio/temporary_files.h"
#include "support/program_support.h"

namespace program_test {
namespace {

namespace fs = std::filesystem;

void Truncate(const std::string& path) {
    fs::resize_file(path, fs::file_size(path) / 2);
}

// Frames `first`..`last` of the moving scene at `size` as in.%04d.exr in `dir`.
void WriteSampleSequence(const TempDir& dir, const std::string& frames, const std::string& size) {
    const RunResult r =
        RunHost({"sample", "-o", dir.path("in.%04d.exr"), "--frames", frames, "--size", size});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::vector<std::string> Temporaries(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : dir.files()) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            found.push_back(name);
        }
    }
    return found;
}

TEST(VerifySequence, NamesExactlyTheMissingAndDamagedFramesAsOneList) {
    for (const char* format : {"exr", "png"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        WriteSampleSequence(dir, "1-12", "48x27");
        const std::string out = dir.path(std::string("m.%04d.") + format);
        ASSERT_EQ(RunHost({"render", dir.path("in.%04d.exr"), "-o", out, "--frames", "1-12", "--id",
                           "2", "-q"})
                      .exitCode,
                  0);
        const std::vector<std::string> verify = {"verify", out, "--frames", "1-12"};
        const RunResult whole = RunHost(verify);
        EXPECT_EQ(whole.exitCode, 0) << whole.err;
        EXPECT_EQ(whole.out,
                  "all 12 frames whole: " + FrameName(out, 1) + " to " + FrameName(out, 12) + "\n");

        fs::remove(FrameName(out, 3));                               // missing
        Truncate(FrameName(out, 5));                                 // cut short
        std::ofstream(FrameName(out, 6), std::ios::trunc) << "text"; // no image at all
        // Another size: a frame of another render.
        WriteSample(dir.path("big.exr"), "64x36");
        ASSERT_EQ(RunHost({"render", dir.path("big.exr"), "-o", FrameName(out, 7), "-q"}).exitCode,
                  0);
        fs::remove(FrameName(out, 10));
        fs::create_directory(FrameName(out, 10)); // a folder where the frame should be
        const RunResult r = RunHost(verify);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "3,5-7,10\n");
        for (const int frame : {3, 5, 6, 7, 10}) {
            EXPECT_NE(r.err.find(FrameName(out, frame)), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find("5 of 12 frames missing or damaged"), std::string::npos) << r.err;
    }
}

TEST(VerifySequence, LikeComparesEachFrameWithItsInputFrame) {
    TempDir dir;
    WriteSampleSequence(dir, "1-4", "48x27");
    const std::string out = dir.path("m.%04d.exr");
    ASSERT_EQ(
        RunHost({"render", dir.path("in.%04d.exr"), "-o", out, "--frames", "1-4", "-q"}).exitCode,
        0);
    // Frame 2's input has since become larger: its output no longer matches it, though it matches
    // the other outputs.
    WriteSample(FrameName(dir.path("in.%04d.exr"), 2), "64x36");
    EXPECT_EQ(RunHost({"verify", out, "--frames", "1-4"}).exitCode, 0);
    const RunResult r =
        RunHost({"verify", out, "--frames", "1-4", "--like", dir.path("in.%04d.exr")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_NE(r.err.find("48 x 27"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("64 x 36"), std::string::npos) << r.err;
}

TEST(KeepGoing, RendersEveryOtherFrameAndNamesTheFailedOnes) {
    TempDir dir;
    WriteSampleSequence(dir, "1-6", "48x27");
    Truncate(FrameName(dir.path("in.%04d.exr"), 3));
    Truncate(FrameName(dir.path("in.%04d.exr"), 4));
    const std::string out = dir.path("m.%04d.exr");
    const std::vector<std::string> render = {
        "render", dir.path("in.%04d.exr"), "-o", out, "--frames", "1-6", "--id", "2", "-q"};

    // Without it, the first failed frame stops the render, with one line.
    std::vector<std::string> once = render;
    once.insert(once.end(), {"-j", "1"});
    const RunResult stopped = RunHost(once);
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_EQ(stopped.err.find('\n'), stopped.err.size() - 1) << stopped.err;
    EXPECT_FALSE(fs::exists(FrameName(out, 5)));

    std::vector<std::string> going = render;
    going.insert(going.end(), {"-j", "2", "--keep-going"});
    const RunResult r = RunHost(going);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(FrameName(dir.path("in.%04d.exr"), 3)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(FrameName(dir.path("in.%04d.exr"), 4)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 6 frames failed: 3-4\n"), std::string::npos) << r.err;
    const RunResult v = RunHost({"verify", out, "--frames", "1-6"});
    EXPECT_EQ(v.out, "3-4\n") << v.err;
    EXPECT_TRUE(Temporaries(dir).empty());
}

// A signal while frames are written: the frame in flight is finished or removed, never left
// partial, and no temporary file stays.
TEST(StopSignal, LeavesNoTemporaryAndNoPartialFrame) {
    TempDir dir;
    WriteSample(dir.path("in.exr"), "1280x720");
    for (int frame = 1; frame <= 40; ++frame) {
        fs::copy_file(dir.path("in.exr"), FrameName(dir.path("in.%04d.exr"), frame));
    }
    const std::string out = dir.path("m.%04d.exr");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        for (int frame = 1; frame <= 40; ++frame) {
            fs::remove(FrameName(out, frame));
        }
        RunningHost host({"render", dir.path("in.%04d.exr"), "-o", out, "--frames", "1-40", "-j",
                          "2", "--feather", "3", "-q"});
        // Signalled while a frame is being written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Temporaries(dir).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_FALSE(Temporaries(dir).empty()) << "no frame was ever written";
        ::kill(host.pid(), signal);
        const RunResult r = host.wait();
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_TRUE(Temporaries(dir).empty());
        // What was written is whole; the rest is missing, not damaged.
        const RunResult v = RunHost({"verify", out, "--frames", "1-40"});
        EXPECT_EQ(v.err.find("damaged:"), std::string::npos);
        EXPECT_EQ(v.err.find("cannot"), std::string::npos) << v.err;
        EXPECT_EQ(v.exitCode, 1) << "the render stopped early";
    }
}

std::string TestHostName() {
    char buffer[256] = {};
    gethostname(buffer, sizeof buffer - 1);
    std::string host = buffer;
    for (char& c : host) {
        c = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    }
    return host;
}

// A process ID that no process has now: a child's, once it has ended.
pid_t EndedProcessId() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(StaleTemporaries, TheNextWriteOfTheTargetRemovesWhatAKilledRunLeft) {
    TempDir dir;
    WriteSample(dir.path("in.exr"), "32x18");
    const std::string host = TestHostName();
    const std::string dead = std::to_string(EndedProcessId());
    const std::string alive = std::to_string(getpid());
    struct Leftover {
        std::string name;
        std::chrono::hours age;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {".m.exr." + host + "." + dead + ".00000000000000a1.tmp", std::chrono::hours(0), true},
        {".m.exr." + host + "." + alive + ".00000000000000a2.tmp", std::chrono::hours(5), false},
        // Another machine's: its process IDs say nothing here; only its age does.
        {".m.exr.othernode." + dead + ".00000000000000a3.tmp", std::chrono::hours(0), false},
        {".m.exr.othernode." + dead + ".00000000000000a4.tmp", std::chrono::hours(2), true},
        // Another target's, and a file that is no temporary name.
        {".n.exr." + host + "." + dead + ".00000000000000a5.tmp", std::chrono::hours(0), false},
        {".m.exr." + host + "." + dead + ".tmp", std::chrono::hours(0), false},
    };
    for (const Leftover& l : leftovers) {
        std::ofstream(dir.path(l.name)) << "partial";
        fs::last_write_time(dir.path(l.name), fs::file_time_type::clock::now() - l.age);
    }
    const RunResult r = RunHost({"render", dir.path("in.exr"), "-o", dir.path("m.exr"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path("m.exr")));
    for (const Leftover& l : leftovers) {
        EXPECT_EQ(fs::exists(dir.path(l.name)), !l.removed) << l.name;
    }
}

// A file name may hold 255 bytes. A target of that length is written, its temporary name stays
// within the limit at the longest host name and process ID, and a later write of a long target
// removes the stale leftovers of both forms of its name (the whole name, where it fitted, and the
// shortened one) while it keeps live ones and those of another target of the same beginning.
TEST(StaleTemporaries, ALongTargetIsWrittenAndItsLeftoversOfEitherFormAreFound) {
    TempDir dir;
    WriteSample(dir.path("in.exr"), "32x18");
    const std::string host = layerio::TemporaryHostName();
    const std::string dead = std::to_string(EndedProcessId());
    const std::string alive = std::to_string(getpid());
    std::string accents = "x"; // then two-byte characters, from an odd offset
    for (int i = 0; i < 124; ++i) {
        accents += "\xC3\xA9"; // é
    }
    const struct {
        std::string target;
        std::string sibling; // another target whose shortened form differs only by its hash
        bool wholeFits;      // the whole name fits in a temporary name here
    } cases[] = {
        {std::string(251, 'm') + ".exr", std::string(250, 'm') + "n.exr", false},
        {accents + "m.png", accents + "n.png", false},
        {std::string(150, 'l') + ".exr", std::string(149, 'l') + "n.exr", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.target.size()) + "-byte target");
        ASSERT_LE(c.target.size(), 255u);
        const std::string part = layerio::TemporaryTargetPart(c.target);
        const std::string siblingPart = layerio::TemporaryTargetPart(c.sibling);
        ASSERT_NE(part, siblingPart);
        if (c.target.starts_with(accents)) {
            EXPECT_EQ(part.find('~') % 2, 1u) << "cut between characters";
        }
        EXPECT_LE(layerio::TemporaryName(c.target).size() + (64 - host.size()) +
                      (10 - alive.size()),
                  255u);
        struct Leftover {
            std::string name;
            std::chrono::hours age;
            bool removed;
        };
        std::vector<Leftover> leftovers = {
            {"." + part + "." + host + "." + dead + ".00000000000000b1.tmp", {}, true},
            {"." + part + "." + host + "." + alive + ".00000000000000b2.tmp", {}, false},
            {"." + part + ".othernode." + dead + ".00000000000000b3.tmp", std::chrono::hours(2),
             true},
            {"." + siblingPart + "." + host + "." + dead + ".00000000000000b4.tmp", {}, false},
        };
        if (c.wholeFits) {
            // Left by a writer that named temporaries by the whole name.
            leftovers.push_back(
                {"." + c.target + "." + host + "." + dead + ".00000000000000b5.tmp", {}, true});
            leftovers.push_back(
                {"." + c.target + "." + host + "." + alive + ".00000000000000b6.tmp", {}, false});
        }
        for (const Leftover& l : leftovers) {
            ASSERT_LE(l.name.size(), 255u);
            std::ofstream(dir.path(l.name)) << "partial";
            fs::last_write_time(dir.path(l.name), fs::file_time_type::clock::now() - l.age);
        }
        const RunResult r = RunHost({"render", dir.path("in.exr"), "-o", dir.path(c.target), "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir.path(c.target)));
        for (const Leftover& l : leftovers) {
            EXPECT_EQ(fs::exists(dir.path(l.name)), !l.removed) << l.name;
            fs::remove(dir.path(l.name));
        }
        fs::remove(dir.path(c.target));
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
    }
}

} // namespace
} // namespace program_test
