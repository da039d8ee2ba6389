/*
 * Turns one render command into two Slurm submissions: an array job whose tasks each render a
 * chunk of frames, and a job that verifies the result. The request is checked first, then the
 * chunks are chosen and both scripts and sbatch command lines are built in memory, and only after
 * that are the disk and the scheduler touched. The render job has to be submitted first, because
 * the verify job's dependency needs its ID. Failures travel as exceptions to one handler in
 * RunFarmRender, and a job folder made for the run is removed while they unwind.
 */
#include "zarnith-host/render_farm/farm_render.h"

#include <filesystem>
#include <fstream>
#include <ostream>

#include "layerio/layer_file.h"
#include "zarnith-host/frame_list.h"
#include "zarnith-host/output_overlap.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/render_farm/child_process.h"
#include "zarnith-host/render_farm/frame_chunks.h"
#include "zarnith-host/render_farm/job_script.h"
#include "zarnith-host/render_farm/shell_quote.h"
#include "zarnith-host/render_farm/task_command.h"
#include "zarnith-host/verify_command.h"

namespace zarnith_host::farm {
namespace {

namespace fs = std::filesystem;

// Compares numerator with denominator rather than with 1, so 2/2 counts as no downsampling just as
// 1/1 does.
bool HasDownsample(const RenderOptions& o) {
    return o.downsample.x.num != int32_t(o.downsample.x.den) ||
           o.downsample.y.num != int32_t(o.downsample.y.den);
}

// Needs o.frames to be set, which RunFarmRender checks before calling. The same options serve the
// --resume check made here and the verify job's command line, so both judge the frames alike.
VerifyOptions VerifyOf(const RenderOptions& o) {
    VerifyOptions v;
    v.output = fs::absolute(o.output).lexically_normal().string();
    v.frames = *o.frames;
    v.framesText = o.framesText;
    // Only a render at full size can be compared with its input; after downsampling the two differ
    // in size.
    if (!HasDownsample(o)) {
        v.like = fs::absolute(o.input).lexically_normal().string();
    }
    return v;
}

// Rebuilds the range from its numbers, so frames 1 to 25 become "1-25" however the user wrote
// them.
std::vector<std::string> VerifyArguments(const VerifyOptions& v, const std::string& program) {
    std::vector<std::string> a = {program, "verify", v.output, "--frames",
                                  std::to_string(v.frames.first) + "-" +
                                      std::to_string(v.frames.last)};
    if (v.like) {
        a.push_back("--like");
        a.push_back(*v.like);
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
    // An sbatch that wrote nothing to its error stream is judged by its ordinary output instead.
    std::string text = r.err.empty() ? r.out : r.err;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    // The order of the prefixes matters, since each is tried on what the one before left. "sbatch:
    // error: Batch job submission failed: Invalid partition" loses the first, then the third, and
    // ends as "Invalid partition".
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
    // Accepts digits only, so a warning or an error line yields no ID: "1234;north" gives "1234",
    // "sbatch: error" gives "".
    const std::string id = line.substr(0, line.find_first_of(";\n"));
    return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos ? id : "";
}

void WriteScript(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Tested after close(), because text still in the buffer may fail to reach the disk only then.
    if (!file) {
        throw ProgramError(path.string() + ": cannot write the job script");
    }
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The job folder, removed again when the submission fails and it was made for it.
class JobFolder {
public:
    // existed_ is set before the body creates anything; asked later, the answer would be yes for
    // every folder.
    explicit JobFolder(const fs::path& path) : path_(path), existed_(fs::exists(path)) {
        fs::create_directories(path_ / "logs");
    }
    ~JobFolder() {
        // A folder from an earlier run stays, with the logs in it. The error_code overload keeps
        // remove_all from throwing out of a destructor that may be running during another
        // exception.
        if (!kept_ && !existed_) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool existed_;
    bool kept_ = false;
};

} // namespace

// Cuts the file name at its frame field and drops the separators before it: "matte.%04d.exr"
// becomes "matte." and then "matte.farm". A name that starts with the field, "%04d.exr", leaves
// nothing and becomes "frames.farm".
std::string FarmFolder(const std::string& outputPattern) {
    const fs::path output = fs::absolute(outputPattern).lexically_normal();
    std::string name = output.filename().string();
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && (i + 1 >= name.size() || name[i + 1] != '%')) {
            name.resize(i);
            break;
        }
    }
    while (!name.empty() && (name.back() == '.' || name.back() == '_' || name.back() == '-')) {
        name.pop_back();
    }
    return (output.parent_path() / ((name.empty() ? std::string("frames") : name) + ".farm"))
        .string();
}

int RunFarmRender(const RenderOptions& o, const FarmOptions& f, const std::string& program,
                  std::ostream& out, std::ostream& err) {
    try {
        const std::string flag = "--farm " + f.scheduler;
        if (!o.frames) {
            throw ProgramError(flag + ": give the sequence's frames with --frames FIRST-LAST");
        }
        for (const auto& [text, what] : {std::pair(o.input, "INPUT"), std::pair(o.output, "-o")}) {
            if (!FramePattern(text, what).hasField()) {
                throw ProgramError(flag + ": " + what + " " + text +
                                   " has no frame field (such as %04d)");
            }
        }
        layerio::OutputFormatOf(o.output, "-o");
        // Refused here, before any task would refuse it.
        CheckOutputsSpareInputs(FramePattern(o.input, "INPUT"), FramePattern(o.output, "-o"),
                                *o.frames);
        const fs::path outputFolder = fs::path(FarmFolder(o.output)).parent_path();
        // Has to come before JobFolder, whose create_directories would make a missing output
        // folder, too.
        if (!fs::is_directory(outputFolder)) {
            throw ProgramError(flag + ": -o " + o.output + ": there is no folder " +
                               outputFolder.string());
        }
        const std::optional<std::string> sbatch = FindOnPath("sbatch");
        // A dry run submits nothing, so it also works on a machine without Slurm.
        if (!f.dryRun && !sbatch) {
            throw ProgramError(flag + ": sbatch is not on the PATH (Slurm's client commands are "
                                      "needed on the machine that submits)");
        }

        const FrameChunks chunks{*o.frames, f.chunk};
        const VerifyOptions verify = VerifyOf(o);
        std::vector<int> todo;
        // Whole chunks are submitted again, including their good frames. With frames 1-100 in
        // tens, faults in 12, 17 and 35 select chunks 1 and 3.
        if (f.resume) {
            std::vector<int> bad;
            for (const FrameFault& fault : FindFrameFaults(verify)) {
                bad.push_back(fault.frame);
            }
            todo = ChunksHolding(chunks, bad);
            if (todo.empty()) {
                out << "nothing to resume: all " << o.frames->count() << " frames are whole\n";
                return ExitOk;
            }
            out << "resuming " << todo.size() << " of " << chunks.count() << " chunks, for frames "
                << FrameListText(bad) << "\n";
        } else {
            for (int i = 0; i < chunks.count(); ++i) {
                todo.push_back(i);
            }
        }

        const fs::path folder = FarmFolder(o.output);
        // The script is written for the full range even when resuming: a chunk keeps its index, so
        // array index 3 means the same frames in every submission.
        const std::string renderScript =
            RenderJobScript(chunks, TaskRenderArguments(o, program, f.cpusPerTask));
        const std::string verifyScript = VerifyJobScript(VerifyArguments(verify, program));
        // The CPUs requested equal the -j given to the task's render. sbatch fills in %A with the
        // array job's ID and %a with the task's index.
        std::vector<std::string> renderSubmit = {
            "sbatch",
            "--parsable",
            "--job-name=zarnith-render",
            "--array=" + ArraySpec(todo, f.maxRunning),
            "--cpus-per-task=" + std::to_string(f.cpusPerTask),
            "--output=" + (folder / "logs" / "render.%A.%a.log").string()};
        const std::vector<std::string> cluster = ClusterArguments(f);
        renderSubmit.insert(renderSubmit.end(), cluster.begin(), cluster.end());
        // The script's path goes last, because sbatch hands any words after it to the script.
        renderSubmit.push_back((folder / "render.sh").string());
        // Left without its dependency and script path until the render job's ID is known. %j
        // becomes the job's ID, which is how the log is found again below.
        std::vector<std::string> verifySubmit = {
            "sbatch", "--parsable", "--job-name=zarnith-verify", "--cpus-per-task=1",
            "--output=" + (folder / "logs" / "verify.%j.log").string()};
        verifySubmit.insert(verifySubmit.end(), cluster.begin(), cluster.end());

        // Returns before JobFolder exists, so nothing is written.
        if (f.dryRun) {
            out << "# ---- " << (folder / "render.sh").string() << "\n"
                << renderScript << "# ---- " << (folder / "verify.sh").string() << "\n"
                << verifyScript << "# ---- submitted (not now: --dry-run) as\n"
                << ShellCommand(renderSubmit) << "\n"
                << ShellCommand(verifySubmit) << " --dependency=afterany:RENDER_JOB"
                << (f.wait ? " --wait" : "") << " " << ShellQuote((folder / "verify.sh").string())
                << "\n";
            return ExitOk;
        }

        // From here to keep(), any exception removes the folder again if this run made it.
        JobFolder jobFolder(folder);
        WriteScript(folder / "render.sh", renderScript);
        WriteScript(folder / "verify.sh", verifyScript);
        const ChildResult array = RunChild(renderSubmit);
        const std::string renderJob = JobId(array.out);
        // Both are needed: the exit code tells of a refusal, and without an ID the verify job
        // would have nothing to depend on.
        if (array.exitCode != 0 || renderJob.empty()) {
            throw ProgramError(flag + ": the render job was not submitted: " + Reason(array));
        }
        verifySubmit.push_back("--dependency=afterany:" + renderJob);
        if (f.wait) {
            verifySubmit.push_back("--wait");
        }
        verifySubmit.push_back((folder / "verify.sh").string());
        std::string verifyJob;
        // Acts on the first line that holds a job ID and ignores the rest. It is a callback
        // because sbatch with --wait does not return until the job ends, and the user should see
        // the IDs and the log folder before that.
        const auto announce = [&](const std::string& line) {
            if (!verifyJob.empty() || (verifyJob = JobId(line)).empty()) {
                return;
            }
            out << "submitted render job " << renderJob << " (" << todo.size()
                << (todo.size() == 1 ? " task" : " tasks") << " of up to " << f.chunk << " frames"
                << (f.maxRunning > 0 ? ", at most " + std::to_string(f.maxRunning) + " at once"
                                     : std::string())
                << ") and verify job " << verifyJob << "\n"
                << "watch them: squeue -j " << renderJob << "," << verifyJob << "\n"
                << "logs: " << (folder / "logs").string() << "\n";
            out.flush();
            jobFolder.keep();
        };
        const ChildResult verified = RunChild(verifySubmit, announce);
        // The ID decides, not the exit code: with --wait, sbatch exits with the job's own result,
        // so a non-zero code may just mean that the verification failed.
        if (verifyJob.empty()) {
            try {
                // The array job is already queued at this point, and without the verify job
                // nothing would check its frames.
                RunChild({"scancel", renderJob});
            } catch (const ProgramError&) {
                // No scancel: the message below still names the job.
            }
            throw ProgramError(flag + ": the verify job was not submitted (render job " +
                               renderJob + " cancelled): " + Reason(verified));
        }
        if (!f.wait) {
            return ExitOk;
        }
        // Copies the verify job's findings to the user. A log that cannot be opened simply adds no
        // lines; the result still comes from the exit code.
        const fs::path log = folder / "logs" / ("verify." + verifyJob + ".log");
        std::ifstream text(log);
        for (std::string line; std::getline(text, line);) {
            out << line << "\n";
        }
        out << "verify job " << verifyJob << (verified.exitCode == 0 ? ": passed" : ": failed")
            << "\n";
        return verified.exitCode == 0 ? ExitOk : ExitFailed;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace zarnith_host::farm
