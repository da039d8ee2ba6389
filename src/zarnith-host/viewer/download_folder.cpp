/*
 * Makes one temporary folder when constructed, hands out numbered paths inside it, and removes the
 * whole tree when destroyed, ignoring errors.
 */
#include "zarnith-host/viewer/download_folder.h"

#include <cstdlib>

#include "zarnith-host/program_error.h"

namespace zarnith_host::viewer {

DownloadFolder::DownloadFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarnith-view-XXXXXX").string();
    // mkdtemp rewrites the six X's in place, so `pattern` names the real folder only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw ProgramError("cannot make a temporary folder for downloads in " +
                           std::filesystem::temp_directory_path().string());
    }
    folder_ = pattern;
}

DownloadFolder::~DownloadFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::filesystem::path DownloadFolder::next(const std::string& fileName) {
    // Asked twice for "a.exr", this gives "1-a.exr" and then "2-a.exr".
    return folder_ / (std::to_string(++count_) + "-" + fileName);
}

} // namespace zarnith_host::viewer
