// A farm job's folder beside its outputs, and what may be written into it.
//
// The folder is named by the output's whole file name pattern, so that no two patterns share
// one: "m.%04d.exr" has "m.####.exr.farm" (the frame field as one "#" a digit, "%d" as one; a
// literal "#", "%" or "+" of the name as "+h", "+p", "++"). It holds render.sh and verify.sh,
// `jobs` (the IDs of the last submission: render and verify job), logs/ and results/. Slurm
// cannot carry a "%" or a "\" in the path of a job's log or working folder, so an output folder
// with one is refused before anything is submitted; and on shared storage the folder must be the
// submitter's own: a job folder, logs or results folder that is a link or another user's is
// refused, and the scripts are written as outputs are (a fresh temporary file, renamed), never
// through a link left in their place.
#pragma once

#include <filesystem>
#include <string>

namespace zarnith_host::farm {

// The job folder for an output pattern (absolute).
std::string FarmFolder(const std::string& outputPattern);

// The output's name before its frame field, without a trailing ".", "_" or "-" ("m" for
// m.%04d.exr; "frames" when nothing is left), any character but letters, digits, ".", "_" and "-"
// as "_" (a "," would split squeue's list of names): the start of its jobs' names, which is what
// `squeue` shows of them.
std::string JobStem(const std::string& outputPattern);

// Throws ProgramError, starting with `flag`, when `folder` holds a character that Slurm's
// --output and --chdir cannot carry.
void CheckSchedulerPath(const std::filesystem::path& folder, const std::string& flag);

// The folder and its logs/ and results/ made when missing, or checked: each a folder of this
// user's, not a link; throws ProgramError naming the one that is not. remove() at the end of a
// submission that failed removes what was made for it.
class JobFolder {
public:
    JobFolder(const std::filesystem::path& path, const std::string& flag);
    ~JobFolder();
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool existed_;
    bool kept_ = false;
};

// `text` as an executable script at `path`, through a fresh temporary file renamed over it.
void WriteJobScript(const std::filesystem::path& path, const std::string& text);

// `text` as the whole file at `path`, the same way (not executable).
void WriteJobFile(const std::filesystem::path& path, const std::string& text);

} // namespace zarnith_host::farm
