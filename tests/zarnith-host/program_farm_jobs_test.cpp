// `render --farm slurm` against a stand-in scheduler (an sbatch and an squeue written by the
// test, which record each job and, when asked, run it at once as the cluster would): the job
// folder and the job names follow the whole output pattern; an output folder that Slurm cannot
// carry, or a job folder that is a link, is refused before anything is submitted; the scripts
// replace a link left in their place rather than write through it; a second submission is
// refused while the first job is queued; and --wait reports the tasks and exits 0, 1 or 3 as the
// frames came out. (The real cluster: tests/zarnith-host/render_farm/farm_cluster_test.sh.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/program_support.h"

namespace program_test {
namespace {

namespace fs = std::filesystem;

const char* const FakeSbatch = R"(#!/bin/sh
# Stand-in for sbatch: prints a job ID and queues the job (STATE/queue, as squeue shows it);
# with STATE/run present it runs the job at once and takes it off the queue.
state=STATE
id=$(( $(cat "$state/next" 2>/dev/null || echo 100) + 1 )); echo $id >"$state/next"
name= dir= array= script=
for a; do
  case $a in
  --job-name=*) name=${a#*=} ;; --chdir=*) dir=${a#*=} ;; --array=*) array=${a#*=} ;;
  --*) ;; *) script=$a ;;
  esac
done
echo "$id|$name|$dir" >>"$state/queue"
if [ -e "$state/run" ]; then
  cd "$dir"
  if [ -n "$array" ]; then
    last=${array%\%*}; last=${last#0-}; i=0
    while [ $i -le $last ]; do
      SLURM_ARRAY_JOB_ID=$id SLURM_ARRAY_TASK_ID=$i sh "$script" >logs/render.$id.$i.log 2>&1
      i=$((i + 1))
    done
  else
    sh "$script" >logs/verify.$id.log 2>&1
  fi
  grep -v "^$id|" "$state/queue" >"$state/q"; mv "$state/q" "$state/queue"
fi
echo $id
)";

const char* const FakeSqueue = R"(#!/bin/sh
# Stand-in for squeue: the queued jobs, as "ID|NAME|FOLDER" or "ID|RUNNING".
case "$*" in
*%Z*) cat STATE/queue 2>/dev/null || : ;;
*) sed 's/|.*/|RUNNING/' STATE/queue 2>/dev/null || : ;;
esac
)";

std::string WithState(std::string text, const std::string& state) {
    for (size_t i = 0; (i = text.find("STATE", i)) != std::string::npos;) {
        text.replace(i, 5, state);
    }
    return text;
}

class FarmJobs : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = dir_.path("state");
        bin_ = dir_.path("bin");
        shots_ = dir_.path("shots");
        for (const std::string& d : {state_, bin_, shots_}) {
            fs::create_directories(d);
        }
        for (const auto& [name, text] :
             {std::pair("sbatch", FakeSbatch), std::pair("squeue", FakeSqueue)}) {
            std::ofstream(bin_ + "/" + name) << WithState(text, state_);
            fs::permissions(bin_ + "/" + name, fs::perms::owner_all);
        }
        oldPath_ = std::getenv("PATH");
        setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
        input_ = shots_ + "/in.%04d.exr";
        output_ = shots_ + "/m.%04d.exr";
        const RunResult r =
            RunHost({"sample", "-o", input_, "--frames", "1-11", "--size", "40x24"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    RunResult Farm(const std::string& output, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {
            "render", input_,  "-o",      output, "--frames",        "1-11", "--id", "2",
            "--farm", "slurm", "--chunk", "4",    "--cpus-per-task", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunHost(args);
    }
    bool Submitted() const { return fs::exists(state_ + "/next"); }

    TempDir dir_;
    std::string state_, bin_, shots_, input_, output_, oldPath_;
};

TEST_F(FarmJobs, FolderAndJobNamesFollowTheWholePattern) {
    struct Case {
        std::string pattern;
        std::string folder;
        std::string stem;
    };
    const std::vector<Case> cases = {
        {"m.%04d.exr", "m.####.exr.farm", "m"},
        {"%04d.a.exr", "####.a.exr.farm", "frames"},
        {"%04d.b.exr", "####.b.exr.farm", "frames"},
        {"m.%d.exr", "m.#.exr.farm", "m"},
        {"m.%02d.exr", "m.##.exr.farm", "m"},
        // A literal "#", "+" or "%" cannot pass for a field or for one another.
        {"a#+_%02d_x%%.exr", "a+h++_##_x+p.exr.farm", "a__"},
        {"a##_%d_x.exr", "a+h+h_#_x.exr.farm", "a__"},
        // Job names in a list of names for squeue: no comma, no space.
        {"a,b c$.%04d.exr", "a,b c$.####.exr.farm", "a_b_c_"},
    };
    std::set<std::string> folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const RunResult r = Farm(shots_ + "/" + c.pattern, {"--dry-run"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("# ---- " + shots_ + "/" + c.folder + "/render.sh\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("--job-name=" + c.stem + "-render"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--job-name=" + c.stem + "-verify"), std::string::npos) << r.out;
        folders.insert(c.folder);
    }
    EXPECT_EQ(folders.size(), cases.size());
    EXPECT_FALSE(Submitted());
    EXPECT_EQ(dir_.files(), (std::vector<std::string>{"bin", "shots", "state"}));
}

TEST_F(FarmJobs, WhatSlurmCannotCarryOrALinkedFolderIsRefusedBeforeSubmission) {
    fs::create_directories(shots_ + "/a%jb");
    fs::create_directories(shots_ + "/b\\y");
    fs::create_directories(dir_.path("elsewhere/logs"));
    std::ofstream(dir_.path("elsewhere/keep")) << "keep";
    fs::create_directories(shots_ + "/l");
    fs::create_directory_symlink(dir_.path("elsewhere"), shots_ + "/l/m.####.exr.farm");
    fs::create_directories(shots_ + "/g/m.####.exr.farm");
    fs::create_directory_symlink(dir_.path("elsewhere/logs"), shots_ + "/g/m.####.exr.farm/logs");
    struct Case {
        std::string output;
        std::string reason;
    };
    for (const Case& c :
         {Case{shots_ + "/a%%jb/m.%04d.exr", "holds a '%', which Slurm cannot carry"},
          Case{shots_ + "/b\\y/m.%04d.exr", "holds a '\\', which Slurm cannot carry"},
          Case{shots_ + "/l/m.%04d.exr", "m.####.exr.farm is a link"},
          Case{shots_ + "/g/m.%04d.exr", "m.####.exr.farm/logs is a link"}}) {
        SCOPED_TRACE(c.output);
        const RunResult r = Farm(c.output);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(Submitted());
    }
    if (::geteuid() == 0) {
        // Another user's job folder (only root can make one here).
        fs::create_directories(shots_ + "/o/m.####.exr.farm");
        ASSERT_EQ(::chown((shots_ + "/o/m.####.exr.farm").c_str(), 65534, 65534), 0);
        const RunResult r = Farm(shots_ + "/o/m.%04d.exr");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("m.####.exr.farm belongs to another user"), std::string::npos)
            << r.err;
        EXPECT_FALSE(Submitted());
    }
    EXPECT_TRUE(fs::is_empty(shots_ + "/a%jb"));
    EXPECT_TRUE(fs::is_empty(shots_ + "/b\\y"));
    EXPECT_EQ(ReadWhole(dir_.path("elsewhere/keep")), "keep");
    EXPECT_TRUE(fs::is_empty(dir_.path("elsewhere/logs")));
}

TEST_F(FarmJobs, TheScriptsReplaceALinkLeftInTheirPlace) {
    const std::string folder = shots_ + "/m.####.exr.farm";
    fs::create_directories(folder);
    std::ofstream(dir_.path("victim")) << "someone's file";
    fs::create_symlink(dir_.path("victim"), folder + "/render.sh");
    fs::create_symlink(dir_.path("victim"), folder + "/jobs");
    const RunResult r = Farm(output_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWhole(dir_.path("victim")), "someone's file");
    EXPECT_EQ(fs::status(dir_.path("victim")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    for (const char* name : {"render.sh", "jobs"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/" + name))) << name;
    }
    EXPECT_NE(ReadWhole(folder + "/render.sh").find("exec "), std::string::npos);
}

TEST_F(FarmJobs, ASecondSubmissionIsRefusedWhileTheFirstJobIsQueued) {
    const RunResult first = Farm(output_);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("submitted render job 101 (3 tasks of up to 4 frames) and verify job "
                             "102\n"),
              std::string::npos)
        << first.out;
    const std::string folder = shots_ + "/m.####.exr.farm";
    EXPECT_EQ(ReadWhole(folder + "/jobs"), "101 102\n");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--resume"}}) {
        const RunResult again = Farm(output_, extra);
        EXPECT_EQ(again.exitCode, 1) << again.out;
        EXPECT_EQ(again.err, "zarnith-host: --farm slurm: a job for these outputs is still queued "
                             "or running (job 101,102, " +
                                 folder +
                                 "); wait for it, or cancel it with scancel 101 102 and submit "
                                 "again\n");
    }
    EXPECT_EQ(ReadWhole(state_ + "/next"), "102\n") << "nothing more submitted";
    EXPECT_EQ(Farm(output_, {"--dry-run"}).exitCode, 0) << "a dry run takes no lock";
    // Another output's job is no obstacle.
    EXPECT_EQ(Farm(shots_ + "/n.%04d.exr").exitCode, 0);

    // The same IDs, now another folder's jobs (a cluster that started its numbers again), and
    // then no job at all: either way the folder's job has ended.
    std::ofstream(state_ + "/queue") << "101|m-render|" << shots_ << "/other.farm\n"
                                     << "102|m-verify|" << shots_ << "/other.farm\n";
    const RunResult restarted = Farm(output_);
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
    EXPECT_EQ(ReadWhole(folder + "/jobs"), "105 106\n");
    fs::remove(state_ + "/queue");
    EXPECT_EQ(Farm(output_).exitCode, 0);
}

TEST_F(FarmJobs, WaitReportsTheTasksAndExitsWithTheFramesOutcome) {
    std::ofstream(state_ + "/run");
    const RunResult r = Farm(output_, {"--wait"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("render job 101: 0 pending, 0 running, 3 done, 0 failed of 3 tasks; 11 "
                         "of 11 frames written\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("verify job 102: passed\n"), std::string::npos) << r.out;
    // The task log: where and what first, each frame's time and the totals last.
    const std::string log = ReadWhole(shots_ + "/m.####.exr.farm/logs/render.101.2.log");
    // The first line: the build, the host, the frames and the time.
    const std::string header = log.substr(0, log.find('\n'));
    EXPECT_EQ(header.rfind("zarnith-host ", 0), 0u) << log;
    EXPECT_NE(header.find(" task on "), std::string::npos) << log;
    EXPECT_NE(log.find(": frames 9-11, started "), std::string::npos) << log;
    EXPECT_NE(log.find("\ntotals: 3 frames, 3 written, 0 unmatted, 0 failed, 0 not rendered, "),
              std::string::npos)
        << log;

    // A frame changed after its task wrote it: the final check names it without reading pixels.
    fs::resize_file(FrameName(output_, 6), 50);
    const RunResult v = RunHost({"verify", output_, "--frames", "1-11", "--task-results",
                                 shots_ + "/m.####.exr.farm/results"});
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_EQ(v.out, "6\n");
    EXPECT_NE(v.err.find(FrameName(output_, 6) + ": changed after its task wrote it\n"),
              std::string::npos)
        << v.err;

    // A damaged input frame: its task fails, and --wait names the frame and exits 1.
    const std::string second = shots_ + "/d.%04d.exr";
    fs::resize_file(FrameName(input_, 5), 300);
    const RunResult failed = Farm(second, {"--wait"});
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("2 done, 1 failed of 3 tasks; 10 of 11 frames written\n"),
              std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find(": failed: 1 of 11 frames missing or damaged: 5\n"),
              std::string::npos)
        << failed.out;
}

TEST_F(FarmJobs, AResumeRendersTheMissingFramesAndCountsTheWholeOnes) {
    // Frames rendered here, not by a farm job: no task claims them, but they are whole.
    ASSERT_EQ(
        RunHost({"render", input_, "-o", output_, "--frames", "1-11", "--id", "2", "-q"}).exitCode,
        0);
    fs::remove(FrameName(output_, 3));
    fs::remove(FrameName(output_, 9));
    std::ofstream(state_ + "/run");
    const RunResult r = Farm(output_, {"--resume", "--wait"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("resuming 2 of 11 frames in 1 task: 3,9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("verify job 102: passed\n"), std::string::npos) << r.out;
    EXPECT_EQ(Farm(output_, {"--resume"}).out, "nothing to resume: all 11 frames are whole\n");
}

TEST_F(FarmJobs, WaitExitsThreeWhenTasksWroteUnmattedFrames) {
    // Layers with object IDs only, rendered by material: each written unmatted.
    TestExr e;
    e.width = 4;
    e.height = 2;
    for (const char* c : {"R", "G", "B", "A", "objectid"}) {
        e.channels.push_back({c, Imf::FLOAT, std::vector<float>(8, 1.0f)});
    }
    const std::string in = shots_ + "/ids.%04d.exr";
    for (int frame = 1; frame <= 3; ++frame) {
        WriteTestExr(FrameName(in, frame), e);
    }
    std::ofstream(state_ + "/run");
    const RunResult r =
        RunHost({"render", in, "-o", shots_ + "/u.%04d.exr", "--frames", "1-3", "--channel",
                 "material", "--farm", "slurm", "--cpus-per-task", "1", "--wait"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.out.find(": passed, but 3 frames were written unmatted: 1-3\n"), std::string::npos)
        << r.out;
}

} // namespace
} // namespace program_test
