// `render --farm slurm` without a cluster: the job script that --dry-run prints renders a task's
// chunk exactly as a local render does (the flags rebuilt and quoted for the shell), --resume
// plans only the chunks with missing or damaged frames, and a submission that cannot happen is
// one line, exit 1, with nothing written beside the outputs. (The farm on a real, local Slurm
// cluster is tested by scripts/test-farm.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/program_support.h"

namespace program_test {
namespace {

namespace fs = std::filesystem;

// PATH set for the scope of a test.
class PathScope {
public:
    explicit PathScope(const std::string& path) : old_(std::getenv("PATH")) {
        setenv("PATH", path.c_str(), 1);
    }
    ~PathScope() { setenv("PATH", old_.c_str(), 1); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    std::string old_;
};

// The text between the line "# ---- FOLDER/NAME" and the next such line.
std::string PrintedScript(const std::string& out, const std::string& name) {
    const size_t header = out.find("/" + name + "\n");
    if (header == std::string::npos) {
        return "";
    }
    const size_t start = out.find('\n', header) + 1;
    const size_t end = out.find("\n# ---- ", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class FarmSubmission : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder whose name the shell would split and unquote.
        shots_ = dir_.path("it's a shot");
        fs::create_directories(shots_);
        input_ = shots_ + "/in.%04d.exr";
        output_ = shots_ + "/m.%04d.exr";
        const RunResult r =
            RunHost({"sample", "-o", input_, "--frames", "1-11", "--size", "40x24"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::vector<std::string> Render(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"render", input_, "-o", output_, "--frames", "1-11"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    TempDir dir_;
    std::string shots_;
    std::string input_;
    std::string output_;
};

const std::vector<std::string> Controls = {"--id",       "2,4",   "--invert",     "--coverage",
                                           "--feather",  "0.3",   "--depth",      "16",
                                           "--exr-type", "float", "--max-pixels", "100000"};

TEST_F(FarmSubmission, DryRunScriptRendersItsChunkAsALocalRenderDoes) {
    std::vector<std::string> farm = Controls;
    farm.insert(farm.end(), {"--farm", "slurm", "--chunk", "4", "--max-running", "2",
                             "--cpus-per-task", "3", "--partition", "shots",
                             "--farm-arg=--account=comp", "--dry-run", "--max-bytes", "2G"});
    const RunResult r = RunHost(Render(farm));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Nothing written: no job folder, no frames.
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"it's a shot"});
    EXPECT_EQ(fs::directory_iterator(shots_)->path().filename().string().substr(0, 3), "in.");
    EXPECT_NE(r.out.find("'--array=0-2%2' --cpus-per-task=3"), std::string::npos) << r.out;
    // Both submissions carry the cluster's arguments; the verify job waits for the array.
    for (const std::string word :
         {"--partition=shots", "--account=comp", "--dependency=afterany:"}) {
        const size_t first = r.out.find(word);
        EXPECT_NE(first, std::string::npos) << word;
        if (word != "--dependency=afterany:") {
            EXPECT_NE(r.out.find(word, first + 1), std::string::npos) << word;
        }
    }

    // Task 2 is the last chunk: frames 9 to 11, clamped to the range.
    const std::string script = PrintedScript(r.out, "render.sh");
    ASSERT_NE(script.find("exec "), std::string::npos) << r.out;
    EXPECT_NE(script.find("\n2) frames=9-11 ;;\n"), std::string::npos) << script;
    EXPECT_NE(script.find(" --max-pixels 100000 "), std::string::npos) << script;
    EXPECT_NE(script.find(" --max-bytes 2147483648 "), std::string::npos) << script;
    std::ofstream(dir_.path("task.sh")) << script;
    fs::create_directories(shots_ + "/m.####.exr.farm/results");
    ASSERT_EQ(std::system(("SLURM_ARRAY_JOB_ID=7 SLURM_ARRAY_TASK_ID=2 sh " + dir_.path("task.sh") +
                           " >" + dir_.path("task.log") + " 2>&1")
                              .c_str()),
              0)
        << ReadWhole(dir_.path("task.log"));
    // The log names the build that rendered: its first line is the program's --version.
    const RunResult version = RunHost({"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    const std::string name = version.out.substr(0, version.out.find('\n'));
    EXPECT_EQ(ReadWhole(dir_.path("task.log")).substr(0, name.size()), name);
    EXPECT_TRUE(fs::exists(shots_ + "/m.####.exr.farm/results/7.2"));
    EXPECT_FALSE(fs::exists(FrameName(output_, 8)));

    std::vector<std::string> local = Controls;
    local.insert(local.end(), {"-o", shots_ + "/local.%04d.exr", "--frames", "9-11", "-q"});
    local.insert(local.begin(), {"render", input_});
    ASSERT_EQ(RunHost(local).exitCode, 0);
    for (int frame = 9; frame <= 11; ++frame) {
        SCOPED_TRACE(frame);
        const std::string task = ReadWhole(FrameName(output_, frame));
        EXPECT_FALSE(task.empty());
        EXPECT_EQ(task, ReadWhole(FrameName(shots_ + "/local.%04d.exr", frame)));
    }

    // The verify script checks the whole range against the input.
    const std::string verify = PrintedScript(r.out, "verify.sh");
    EXPECT_NE(verify.find("verify '" + shots_.substr(0, shots_.find('\'')) + "'\\''"),
              std::string::npos)
        << verify;
    EXPECT_NE(verify.find("--frames 1-11 --task-results"), std::string::npos) << verify;
}

TEST_F(FarmSubmission, ResumePlansExactlyTheMissingOrDamagedFrames) {
    ASSERT_EQ(RunHost(Render({"-q"})).exitCode, 0);
    const std::vector<std::string> resume =
        Render({"--farm", "slurm", "--chunk", "4", "--resume", "--dry-run"});
    const RunResult whole = RunHost(resume);
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.out, "nothing to resume: all 11 frames are whole\n");

    // Frames 1, 3 to 5, 6, and 10: in tasks of at most 4, in order.
    for (const int frame : {1, 3, 4, 5, 6}) {
        fs::remove(FrameName(output_, frame));
    }
    fs::resize_file(FrameName(output_, 10), 100);
    const RunResult r = RunHost(resume);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("resuming 6 of 11 frames in 2 tasks: 1,3-6,10\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" --array=0-1 "), std::string::npos) << r.out;
    const std::string script = PrintedScript(r.out, "render.sh");
    EXPECT_NE(script.find("\n0) frames=1,3-5 ;;\n1) frames=6,10 ;;\n*)"), std::string::npos)
        << script;
}

TEST_F(FarmSubmission, ASubmissionThatCannotHappenIsOneLineAndLeavesNothing) {
    // A cluster that refuses the job: an sbatch that says so, as Slurm's does.
    const std::string bin = dir_.path("bin");
    fs::create_directories(bin);
    std::ofstream(bin + "/sbatch")
        << "#!/bin/sh\necho 'sbatch: error: Batch job submission failed: Invalid partition "
           "name specified' >&2\nexit 1\n";
    fs::permissions(bin + "/sbatch", fs::perms::owner_all);
    const std::string empty = dir_.path("empty");
    fs::create_directories(empty);
    struct Case {
        const char* name;
        std::string path;
        const char* cause;
    };
    for (const Case& c : {Case{"no sbatch", empty, "sbatch is not on the PATH"},
                          Case{"refused", bin, "Invalid partition name specified"}}) {
        SCOPED_TRACE(c.name);
        RunResult r;
        {
            const PathScope path(c.path);
            r = RunHost(Render({"--farm", "slurm", "--partition", "nope"}));
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        for (const auto& entry : fs::directory_iterator(shots_)) {
            EXPECT_EQ(entry.path().filename().string().substr(0, 3), "in.") << entry.path();
        }
    }
}

} // namespace
} // namespace program_test
