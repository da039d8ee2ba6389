/*
 * Finds the running executable through its /proc link and shortens the path when it lies below the
 * working folder.
 */
#include "zarnith-host/this_program.h"

#include <filesystem>

namespace zarnith_host {

std::string ThisProgram(const char* fallback) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::absolute(fallback).string() : self.string();
}

std::string ThisProgramFromHere(const char* fallback) {
    const std::filesystem::path self = ThisProgram(fallback);
    std::error_code ec;
    // From /work, /work/bin/tool becomes bin/tool; /opt/tool becomes ../opt/tool, whose leading
    // ".." selects the absolute path.
    const std::filesystem::path here = std::filesystem::relative(self, ec);
    if (ec || here.empty() || *here.begin() == "..") {
        return self.string();
    }
    // A bare name would be looked up on the PATH.
    return here.has_parent_path() ? here.string() : "./" + here.string();
}

} // namespace zarnith_host
