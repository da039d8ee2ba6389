#include "layerio/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "layerio/file_error.h"
#include "layerio/temporary_files.h"

namespace layerio {
namespace {

std::string SystemError(int error) {
    return std::strerror(error);
}

} // namespace

AtomicFile::AtomicFile(const std::string& target) : target_(target) {
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // What a killed run left for this target goes first (temporary_files.h).
    RemoveStaleTemporaries(path);
    // A hidden name in the same folder, so that the rename stays on one file system. O_EXCL makes
    // the name ours alone, also among the threads of a sequence.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = (folder / TemporaryName(path.filename().string())).string();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp_ = candidate;
            return;
        }
        if (errno != EEXIST) {
            throw FileError(target + ": cannot write in " + folder.string() + ": " +
                            SystemError(errno));
        }
    }
    throw FileError(target + ": cannot create a temporary file in " + folder.string());
}

AtomicFile::~AtomicFile() {
    if (!committed_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
    }
}

void AtomicFile::commit() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        throw FileError(target_ + ": cannot write: " + SystemError(errno));
    }
    committed_ = true;
}

} // namespace layerio
