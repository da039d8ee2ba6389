/*
 * Guards a render against writing over its own inputs. A first pass records each input frame under
 * its resolved path and, if the file exists, under its device and inode; a second pass looks up
 * each output in both tables and throws at the first match. The tables keep the work proportional
 * to the number of frames, where comparing pairs would grow with its square.
 */
#include "zarnith-host/output_overlap.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

#include "zarnith-host/program_error.h"

namespace zarnith_host {
namespace {

// A file's device and inode, where it exists.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    struct stat s = {};
    // stat follows symbolic links, so a link has the identity of its target. An output that does
    // not exist yet has none and is compared by path alone.
    if (::stat(path.c_str(), &s) != 0) {
        return std::nullopt;
    }
    return std::make_pair(s.st_dev, s.st_ino);
}

struct IdentityHash {
    size_t operator()(const std::pair<dev_t, ino_t>& id) const {
        // Collisions cost time but not correctness, since the map still compares the full pair.
        return std::hash<uint64_t>()(uint64_t(id.first) * 1000003u ^ uint64_t(id.second));
    }
};

std::string ResolvedPath(const std::string& path) {
    std::error_code ec;
    // Unlike canonical, this accepts a path whose last parts do not exist, as is usual for an
    // output. If resolving fails, the path is compared as written.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

} // namespace

void CheckOutputsSpareInputs(const FramePattern& input, const FramePattern& output,
                             const FrameRange& range) {
    std::unordered_map<std::string, int> inputByPath;
    std::unordered_map<std::pair<dev_t, ino_t>, int, IdentityHash> inputByFile;
    for (int i = 0; i < range.count(); ++i) {
        const int frame = range.first + i;
        const std::string path = input.expand(frame);
        // emplace keeps the first entry, so when several frames share one input the error names
        // the earliest.
        inputByPath.emplace(ResolvedPath(path), frame);
        if (const auto id = FileIdentity(path)) {
            inputByFile.emplace(*id, frame);
        }
    }
    for (int i = 0; i < range.count(); ++i) {
        const int frame = range.first + i;
        const std::string path = output.expand(frame);
        std::optional<int> overwritten;
        if (const auto at = inputByPath.find(ResolvedPath(path)); at != inputByPath.end()) {
            // Reached when the paths differ, to find one file under two names.
            overwritten = at->second;
        } else if (const auto id = FileIdentity(path)) {
            if (const auto same = inputByFile.find(*id); same != inputByFile.end()) {
                overwritten = same->second;
            }
        }
        if (!overwritten) {
            continue;
        }
        // Without a frame field in either name, frame numbers would mean nothing to the user.
        if (!input.hasField() && !output.hasField()) {
            throw ProgramError("-o " + output.text() + ": the output would overwrite the input");
        }
        throw ProgramError("-o " + output.text() + ": the output of frame " +
                           std::to_string(frame) + ", " + path +
                           ", would overwrite the input of frame " + std::to_string(*overwritten));
    }
}

} // namespace zarnith_host
