/*
 * Turns one render command into two linked Slurm submissions, or with --dry-run into a printout of
 * them. RunFarmRender checks the options, takes the job folder and its lock, settles the frame
 * list and cuts it into tasks, fixes the selection for the whole job, writes both scripts and
 * submits the render array, then the verify job that depends on its ID. The lock is held from the
 * look at earlier jobs until the new IDs are recorded. With --wait the exit code comes from the
 * tasks' result files. Errors travel as exceptions to one handler, which prints a line and returns
 * ExitFailed.
 */
#include "zarnith-host/render_farm/farm_render.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <unistd.h>

#include "layerio/layer_file.h"
#include "layerio/lower_case.h"
#include "zarnith-host/frame_list.h"
#include "zarnith-host/output_overlap.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/render_farm/active_job.h"
#include "zarnith-host/render_farm/child_process.h"
#include "zarnith-host/render_farm/frame_chunks.h"
#include "zarnith-host/render_farm/gathered_results.h"
#include "zarnith-host/render_farm/job_folder.h"
#include "zarnith-host/render_farm/job_script.h"
#include "zarnith-host/render_farm/job_watch.h"
#include "zarnith-host/render_farm/shell_quote.h"
#include "zarnith-host/render_farm/task_command.h"
#include "zarnith-host/session/sequence_numbers.h"
#include "zarnith-host/session/sequence_patterns.h"
#include "zarnith-host/verify_command.h"

namespace zarnith_host::farm {
namespace {

namespace fs = std::filesystem;

// A ratio is full size when its two parts are equal, so 1/1 and 2/2 both count as no downsample;
// one differing axis is enough for true.
bool HasDownsample(const RenderOptions& o) {
    return o.downsample.x.num != int32_t(o.downsample.x.den) ||
           o.downsample.y.num != int32_t(o.downsample.y.den);
}

// The range must be set: `frames` is dereferenced here, which RunFarmRender makes sure of first.
// Paths are made absolute because the verify job runs in the job folder, where a relative one
// would name another file.
VerifyOptions VerifyOf(const RenderOptions& o) {
    VerifyOptions v;
    v.output = fs::absolute(o.output).lexically_normal().string();
    v.frames = *o.frames;
    v.framesText = o.framesText;
    // Downsampled outputs differ in size from the input, so the input can be their model only
    // without a downsample.
    if (!HasDownsample(o)) {
        v.like = fs::absolute(o.input).lexically_normal().string();
    }
    return v;
}

// The range is written from its numbers, so frames 1 to 48 become "1-48" and a single frame 7
// becomes "7-7". An option that is not set adds no words.
std::vector<std::string> VerifyArguments(const VerifyOptions& v, const std::string& program) {
    std::vector<std::string> a = {program, "verify", v.output, "--frames",
                                  std::to_string(v.frames.first) + "-" +
                                      std::to_string(v.frames.last)};
    if (v.like) {
        a.push_back("--like");
        a.push_back(*v.like);
    }
    if (v.taskResults) {
        a.push_back("--task-results");
        a.push_back(*v.taskResults);
    }
    return a;
}

// The arguments of both submissions that the user chose.
std::vector<std::string> ClusterArguments(const FarmOptions& f) {
    std::vector<std::string> a;
    if (!f.partition.empty()) {
        a.push_back("--partition=" + f.partition);
    }
    a.insert(a.end(), f.farmArgs.begin(), f.farmArgs.end());
    return a;
}

// The scheduler's reason, from what sbatch printed: its last line without the "sbatch: error: ".
std::string Reason(const ChildResult& r) {
    // Standard error is preferred; standard output counts only when nothing was printed there.
    std::string text = r.err.empty() ? r.out : r.err;
    // Trailing newlines go first, or the last line found below would be an empty one.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    // The order matters, as each prefix is tried once: "sbatch: error: Batch job submission
    // failed: Invalid partition" loses the first and then the third, leaving "Invalid partition".
    // With "sbatch: " tried first, "error: " would stay in front and block the third.
    for (const std::string prefix :
         {"sbatch: error: ", "sbatch: ", "Batch job submission failed: "}) {
        if (text.compare(0, prefix.size(), prefix) == 0) {
            text.erase(0, prefix.size());
        }
    }
    return text.empty() ? "sbatch exited " + std::to_string(r.exitCode) : text;
}

// The job ID from `sbatch --parsable` ("ID" or "ID;CLUSTER"); empty when there is none.
std::string JobId(const std::string& line) {
    // "4711;alpha" and "4711" with a newline both give "4711". Text with anything but digits
    // before the cut gives an empty string, which the caller treats as a failed submission, so
    // what goes into the dependency and the log's name is a plain number.
    const std::string id = line.substr(0, line.find_first_of(";\n"));
    return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos ? id : "";
}

} // namespace

int RunFarmRender(const RenderOptions& o, const FarmOptions& f, const std::string& program,
                  std::ostream& out, std::ostream& err) {
    try {
        const std::string flag = "--farm " + f.scheduler;
        if (!o.frames) {
            throw ProgramError(flag + ": give the sequence's frames with --frames FIRST-LAST");
        }
        if (!o.frameList.empty()) {
            throw ProgramError(flag + ": give the sequence's frames as one range FIRST-LAST "
                                      "(--resume renders only the frames that need it)");
        }
        // Without a frame field, the whole sequence would read or write one and the same file.
        for (const auto& [text, what] : {std::pair(o.input, "INPUT"), std::pair(o.output, "-o")}) {
            if (!FramePattern(text, what).hasField()) {
                throw ProgramError(flag + ": " + what + " " + text +
                                   " has no frame field (such as %04d)");
            }
        }
        // Called for its check alone; the result is dropped.
        layerio::OutputFormatOf(o.output, "-o");
        // Refused here, before any task would refuse it.
        CheckOutputsSpareInputs(FramePattern(o.input, "INPUT"), FramePattern(o.output, "-o"),
                                *o.frames);
        // Comes after the pattern checks, because FarmFolder parses the frame field on the
        // assumption that it is well formed.
        const fs::path folder = FarmFolder(o.output);
        const fs::path outputFolder = folder.parent_path();
        if (!fs::is_directory(outputFolder)) {
            throw ProgramError(flag + ": -o " + o.output + ": there is no folder " +
                               outputFolder.string());
        }
        CheckSchedulerPath(outputFolder, flag);
        const std::optional<std::string> sbatch = FindOnPath("sbatch");
        // A dry run goes on without sbatch, so the scripts can be looked at on a machine that has
        // no Slurm client.
        if (!f.dryRun && !sbatch) {
            throw ProgramError(flag + ": sbatch is not on the PATH (Slurm's client commands are "
                                      "needed on the machine that submits)");
        }
        const std::string stem = JobStem(o.output);
        const JobNames names{stem + "-render", stem + "-verify"};

        // The folder, its lock and the check for a job still running: not for a dry run.
        std::optional<JobFolder> jobFolder;
        // Declared after jobFolder, so that on an early exit the lock object is destroyed before a
        // newly made folder is removed.
        std::optional<SubmissionLock> lock;
        // The folder is made first, then locked, and the recorded jobs are looked at under the
        // lock. Two submissions at the same moment therefore cannot both find the folder free and
        // go on.
        if (!f.dryRun) {
            jobFolder.emplace(folder, flag);
            lock.emplace(folder, flag);
            RefuseWhileRecordedJobsRun(folder, names, flag);
        }

        VerifyOptions verify = VerifyOf(o);
        std::vector<int> frames;
        // This check runs on the submitting machine, while `verify` still describes the frames
        // themselves; further down it is changed to describe the gathering job.
        if (f.resume) {
            for (const FrameFault& fault : FindFrameFaults(verify)) {
                frames.push_back(fault.frame);
            }
            // Returning here without keep() also removes a job folder that was made just for this
            // call.
            if (frames.empty()) {
                out << "nothing to resume: all " << o.frames->count() << " frames are whole\n";
                return ExitOk;
            }
        } else {
            for (int i = 0; i < o.frames->count(); ++i) {
                frames.push_back(o.frames->first + i);
            }
        }
        // The position in `tasks` is the task's array index. With a chunk of 10, 48 frames make
        // five tasks, four of 10 and one of 8, submitted as indexes 0-4.
        const std::vector<std::vector<int>> tasks = TaskFrames(frames, f.chunk);
        if (f.resume) {
            out << "resuming " << frames.size() << " of " << o.frames->count() << " frames in "
                << tasks.size() << (tasks.size() == 1 ? " task" : " tasks") << ": "
                << FrameListText(frames) << "\n";
        }

        // Decided once for the whole job, from the frames' headers: numbers stand for their names
        // in the first frame (the tasks get the names), and a pattern that matches no frame's
        // names is refused before anything is submitted.
        RenderOptions task = o;
        const FramePattern input(o.input, "INPUT");
        layerio::LayerRequest request = o.layer;
        // The kind --channel names ("material", "Material ID"), as the plug-in's choices read.
        const layerio::AuxKind kind =
            layerio::LowerCase(o.controls.channel.value_or("object")).starts_with("material")
                ? layerio::AuxKind::Material
                : layerio::AuxKind::Object;
        // The kind chosen above replaces whatever kinds the layer options held, so that names are
        // looked up in one kind. No --channel, or one that does not start with "material" in some
        // letter case, means Object.
        request.kinds = {kind};
        if (const std::optional<NamedNumbers> named = NameTheNumbers(
                input, *o.frames, request, kind,
                GivenNumbers(o.selection, o.selectionIds, o.controls), o.selection.excludes)) {
            // The names take the place of the numbers: the old IDs are cleared from both places
            // that hold them, so that a task does not apply them as well, and the source is set to
            // Cryptomatte, where the names are.
            task.selection = named->selection;
            task.selectionIds.clear();
            task.controls.id.reset();
            task.layer.cryptomatte.source = layerio::IdSource::Cryptomatte;
            err << "zarnith-host: " << named->note << "\n";
        }
        // Tests the selection the tasks will get, after numbers have been replaced by names. One
        // unmatched pattern is enough to refuse the job, and the message names the first.
        const std::vector<std::string> unmatched =
            PatternsMatchingNoFrame(input, *o.frames, request, kind, task.selection);
        if (!unmatched.empty()) {
            throw ProgramError(unmatched.front() + ": no frame of " + o.framesText +
                               " has a name that matches it");
        }

        const fs::path results = folder / "results";
        // From here `verify` is the job's own check: it gathers the tasks' results instead of
        // comparing frames with the input. The resume check above needs the earlier form and so
        // must come before this.
        verify.like.reset();
        verify.taskResults = results.string();
        const std::string renderScript = RenderJobScript(
            tasks, TaskRenderArguments(task, program, f.cpusPerTask), results.string());
        const std::string verifyScript = VerifyJobScript(VerifyArguments(verify, program));
        // The log path is relative to --chdir, which puts it in the job folder's logs/. The same
        // CPU count goes to the scheduler here and to the task's command above, so that a task is
        // given as many CPUs as it is told to use.
        std::vector<std::string> renderSubmit = {"sbatch",
                                                 "--parsable",
                                                 "--job-name=" + names.render,
                                                 "--chdir=" + folder.string(),
                                                 "--array=" +
                                                     ArraySpec(int(tasks.size()), f.maxRunning),
                                                 "--cpus-per-task=" + std::to_string(f.cpusPerTask),
                                                 "--output=logs/render.%A.%a.log"};
        const std::vector<std::string> cluster = ClusterArguments(f);
        renderSubmit.insert(renderSubmit.end(), cluster.begin(), cluster.end());
        // The script comes last, since sbatch hands words after it to the script instead of
        // reading them as options.
        renderSubmit.push_back((folder / "render.sh").string());
        // One CPU is enough for gathering results. The script's path is left off until the render
        // job's ID is known, as the dependency has to stand before it.
        std::vector<std::string> verifySubmit = {"sbatch",
                                                 "--parsable",
                                                 "--job-name=" + names.verify,
                                                 "--chdir=" + folder.string(),
                                                 "--cpus-per-task=1",
                                                 "--output=logs/verify.%j.log"};
        verifySubmit.insert(verifySubmit.end(), cluster.begin(), cluster.end());

        // Returns before a script is written or a job submitted. RENDER_JOB stands for the ID that
        // a real run would put there, and the last path is quoted by hand because it is added
        // outside ShellCommand.
        if (f.dryRun) {
            out << "# ---- " << (folder / "render.sh").string() << "\n"
                << renderScript << "# ---- " << (folder / "verify.sh").string() << "\n"
                << verifyScript << "# ---- submitted (not now: --dry-run) as\n"
                << ShellCommand(renderSubmit) << "\n"
                << ShellCommand(verifySubmit) << " --dependency=afterany:RENDER_JOB "
                << ShellQuote((folder / "verify.sh").string()) << "\n";
            return ExitOk;
        }

        // The results folder is put in order before sbatch runs, because a task may start at once
        // and its result file must not be deleted or outdated by this step.
        if (!f.resume) {
            // A fresh job: the results of an earlier one say nothing of these frames.
            for (const auto& entry : fs::directory_iterator(results)) {
                fs::remove(entry.path());
            }
        } else {
            ClaimCheckedFrames(verify.output, verify.frames, results.string(), frames);
        }
        // Both scripts are on disk before the first submission, so a write that fails leaves
        // nothing in the queue.
        WriteJobScript(folder / "render.sh", renderScript);
        WriteJobScript(folder / "verify.sh", verifyScript);
        const ChildResult array = RunChild(renderSubmit);
        const std::string renderJob = JobId(array.out);
        // Exit code 0 without a readable ID is a failure too, as the verify job could not be made
        // to depend on it.
        if (array.exitCode != 0 || renderJob.empty()) {
            throw ProgramError(flag + ": the render job was not submitted: " + Reason(array));
        }
        verifySubmit.push_back("--dependency=afterany:" + renderJob);
        verifySubmit.push_back((folder / "verify.sh").string());
        const ChildResult verified = RunChild(verifySubmit);
        const std::string verifyJob = JobId(verified.out);
        // The render job is cancelled because it would otherwise run with no job to gather its
        // results. A ProgramError from scancel is swallowed so that sbatch's own reason is the one
        // reported.
        if (verified.exitCode != 0 || verifyJob.empty()) {
            try {
                RunChild({"scancel", renderJob});
            } catch (const ProgramError&) {
                // No scancel: the message below still names the job.
            }
            throw ProgramError(flag + ": the verify job was not submitted (render job " +
                               renderJob + " cancelled): " + Reason(verified));
        }
        // The IDs are recorded while the lock is still held, so that the next submission finds
        // them. keep() stops the destructor from removing a new folder, and the lock is given up
        // before a wait that may last for hours.
        RecordJobs(folder, renderJob, verifyJob);
        jobFolder->keep();
        lock.reset();
        out << "submitted render job " << renderJob << " (" << tasks.size()
            << (tasks.size() == 1 ? " task" : " tasks") << " of up to " << f.chunk << " frames"
            << (f.maxRunning > 0 ? ", at most " + std::to_string(f.maxRunning) + " at once"
                                 : std::string())
            << ") and verify job " << verifyJob << "\n"
            << "watch them: squeue -j " << renderJob << "," << verifyJob << "\n"
            << "logs: " << (folder / "logs").string() << "\n";
        // Flushed so that the job IDs can be read while the command waits.
        out.flush();
        if (!f.wait) {
            return ExitOk;
        }

        WatchedJob watched{renderJob,         verifyJob,          names,
                           int(tasks.size()), int(frames.size()), results};
        // The terminal test asks about the process's standard output, whichever stream `out` is.
        WatchJob(watched, isatty(STDOUT_FILENO) != 0, out);
        // The name must match the verify job's --output pattern, with its ID for %j. A log that
        // cannot be opened gives no lines and is not an error, since the outcome does not depend
        // on it.
        std::ifstream text(folder / "logs" / ("verify." + verifyJob + ".log"));
        for (std::string line; std::getline(text, line);) {
            out << line << "\n";
        }
        // The outcome judged here from the results, as the verify job judged it (the local
        // cluster keeps no record of a job's exit code).
        const GatheredFrames gathered =
            GatherTaskResults(verify.output, verify.frames, results.string());
        // Faults are tested before unmatted frames, so a job with both returns ExitFailed. The
        // count is out of the whole range, also after a resume that rendered a few frames.
        if (!gathered.faults.empty()) {
            std::vector<int> bad;
            for (const FrameFault& fault : gathered.faults) {
                bad.push_back(fault.frame);
            }
            out << "verify job " << verifyJob << ": failed: " << bad.size() << " of "
                << verify.frames.count() << " frames missing or damaged: " << FrameListText(bad)
                << "\n";
            return ExitFailed;
        }
        if (!gathered.unmatted.empty()) {
            out << "verify job " << verifyJob << ": passed, but " << gathered.unmatted.size()
                << " frames were written unmatted: " << FrameListText(gathered.unmatted) << "\n";
            return ExitUnmatted;
        }
        out << "verify job " << verifyJob << ": passed\n";
        return ExitOk;
    } catch (const std::exception& e) {
        // An exception after the submission, for instance while watching, ends this command but
        // cancels nothing here: the jobs stay with the scheduler.
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace zarnith_host::farm
