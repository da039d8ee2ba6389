// Where the viewer's downloads are written by the program's own writers before they are sent:
// a private folder of its own (mode 700, made by mkdtemp), a file a download so that downloads
// may run side by side, and the folder removed with everything in it when the viewer ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zarnith_host::viewer {

class DownloadFolder {
public:
    // Throws ProgramError when no folder can be made in the temporary directory.
    DownloadFolder();
    ~DownloadFolder();
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;

    // A path of its own for a download written as `fileName`.
    std::filesystem::path next(const std::string& fileName);

private:
    std::filesystem::path folder_;
    std::atomic<uint64_t> count_{0};
};

} // namespace zarnith_host::viewer
