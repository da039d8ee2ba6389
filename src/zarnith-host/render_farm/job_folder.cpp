/*
 * Names, creates and guards the folder that a farm job works in, and writes files into it.
 * FarmFolder and JobStem derive names from an output pattern that has already been checked.
 * JobFolder makes or checks the folder and its two subfolders, and removes a folder it made unless
 * keep() is called, so a failed submission leaves none behind. Files are written to a temporary
 * path and put in place when complete.
 */
#include "zarnith-host/render_farm/job_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "layerio/atomic_file.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host::farm {
namespace {

namespace fs = std::filesystem;

// Throws unless `path` is a folder (not a link) of this user's.
void CheckOwnFolder(const fs::path& path, const std::string& flag) {
    // lstat looks at the path itself; stat would follow a link and report the type and owner of
    // its target.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw ProgramError(flag + ": " + path.string() + ": cannot be read");
    }
    if (S_ISLNK(st.st_mode)) {
        throw ProgramError(flag + ": " + path.string() +
                           " is a link; a job folder must be a folder of its own (remove it)");
    }
    if (!S_ISDIR(st.st_mode)) {
        throw ProgramError(flag + ": " + path.string() + " is not a folder (remove it)");
    }
    // The effective user is compared, as that is the one new files will belong to.
    if (st.st_uid != ::geteuid()) {
        throw ProgramError(flag + ": " + path.string() +
                           " belongs to another user; a job folder must be the submitter's own");
    }
}

void WriteFile(const fs::path& path, const std::string& text, bool executable) {
    layerio::AtomicFile file(path.string());
    {
        std::ofstream out(file.tempPath(), std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the test, so that an error in flushing the last bytes is seen too.
        // Throwing here skips commit().
        out.close();
        if (!out) {
            throw ProgramError(path.string() + ": cannot be written");
        }
    }
    // The mode, 0755, is set before commit(), so the script is executable from the moment it
    // appears under its name.
    if (executable) {
        fs::permissions(file.tempPath(), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    }
    file.commit();
}

} // namespace

// For example, "a+b#%%.%d.exr" becomes "a++b+h+p.#.exr.farm". Escaping "+" itself is what keeps a
// literal "+h" in a name apart from an escaped "#".
std::string FarmFolder(const std::string& outputPattern) {
    const fs::path pattern(outputPattern);
    // The folder part as the files' folder is named ("%%" is a "%" there); a frame field in it
    // (one folder a frame) leaves the field's text as it stands.
    std::string parent = pattern.parent_path().string();
    // The step past the remaining "%" keeps it from pairing with the next one: "%%%%" becomes
    // "%%", not "%".
    for (size_t i = 0; (i = parent.find("%%", i)) != std::string::npos; ++i) {
        parent.erase(i, 1);
    }
    const std::string name = pattern.filename().string();
    std::string folder;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '%' && i + 1 < name.size() && name[i + 1] == '%') {
            folder += "+p";
            ++i;
        } else if (c == '%') {
            // A frame field (the pattern has been checked): "%d" or "%0Nd".
            size_t end = name.find('d', i);
            // In "%04d" the text between the "0" and the "d" is "4", giving four "#"; "%d" has no
            // width and gives one.
            const int width = end == i + 1 ? 1 : std::stoi(name.substr(i + 2, end - i - 2));
            folder += std::string(size_t(std::max(width, 1)), '#');
            i = end;
        } else if (c == '#') {
            folder += "+h";
        } else if (c == '+') {
            folder += "++";
        } else {
            folder += c;
        }
    }
    return (fs::absolute(parent.empty() ? fs::path(".") : fs::path(parent)).lexically_normal() /
            (folder + ".farm"))
        .string();
}

// Cuts at the first single "%" and steps over "%%" as a pair. "a%%b.%04d.exr" is cut to "a%%b.",
// loses its dot and ends as "a__b". Trimming comes before the replacement, so a "_" put in for
// another character stays at the end.
std::string JobStem(const std::string& outputPattern) {
    std::string name = fs::path(outputPattern).filename().string();
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && (i + 1 >= name.size() || name[i + 1] != '%')) {
            name.resize(i);
            break;
        }
        if (name[i] == '%') {
            ++i;
        }
    }
    while (!name.empty() && (name.back() == '.' || name.back() == '_' || name.back() == '-')) {
        name.pop_back();
    }
    // Only what squeue's --name list and its columns carry unchanged.
    for (char& c : name) {
        const bool plain =
            std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
        c = plain ? c : '_';
    }
    return name.empty() ? std::string("frames") : name;
}

void CheckSchedulerPath(const fs::path& folder, const std::string& flag) {
    const std::string text = folder.string();
    for (const char c : {'%', '\\'}) {
        if (text.find(c) != std::string::npos) {
            throw ProgramError(flag + ": the output folder " + text + " holds a '" +
                               std::string(1, c) +
                               "', which Slurm cannot carry in a job's log or working folder "
                               "(it would read it as its own pattern); render into a folder "
                               "without one");
        }
    }
}

// symlink_status does not follow links, so a dangling link counts as existing and is refused by
// the check below instead of being taken for a free name.
JobFolder::JobFolder(const fs::path& path, const std::string& flag)
    : path_(path), existed_(fs::symlink_status(path).type() != fs::file_type::not_found) {
    if (!existed_) {
        fs::create_directory(path_);
    }
    // A constructor that throws gets no destructor call, so a folder made here has to be removed
    // here.
    try {
        CheckOwnFolder(path_, flag);
        // An existing job folder may lack one of these, so each is made when absent and checked
        // either way.
        for (const char* sub : {"logs", "results"}) {
            if (fs::symlink_status(path_ / sub).type() == fs::file_type::not_found) {
                fs::create_directory(path_ / sub);
            }
            CheckOwnFolder(path_ / sub, flag);
        }
    } catch (...) {
        if (!existed_) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
        throw;
    }
}

JobFolder::~JobFolder() {
    // A folder that was there before stays, with its earlier logs and results, even when the
    // submission fails. The error code keeps a failed removal from throwing out of the destructor.
    if (!kept_ && !existed_) {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

void WriteJobScript(const fs::path& path, const std::string& text) {
    WriteFile(path, text, true);
}

void WriteJobFile(const fs::path& path, const std::string& text) {
    WriteFile(path, text, false);
}

} // namespace zarnith_host::farm
