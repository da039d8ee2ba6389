/*
 * Builds temporary file names that carry their writer's identity, reads that identity back from
 * names found on disk, and deletes the files whose writer is judged gone. TemporaryName and
 * OwnerOfTemporary are two halves of one format, so a change to the layout must be made in both.
 * Cleaning a target goes through a per-process cache: the first request for a folder scans and
 * parses it, and later ones only look up the map. A mutex guards that cache, and an atomic serial
 * keeps names from concurrent threads apart.
 */
#include "layerio/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <unistd.h>
#include <vector>

namespace layerio {
namespace {

std::string Hex(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the last digit backwards, so leading zeros remain: 255 ends in "ff" after
    // fourteen zeros.
    for (size_t i = 16; i-- > 0; value >>= 4) {
        text[i] = digits[value & 15];
    }
    return text;
}

// A random value per process, and a serial for the names the process takes.
uint64_t ProcessNonce() {
    static const uint64_t nonce = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ uint64_t(device());
    }();
    return nonce;
}
std::atomic<uint64_t> gSerial{0};

bool IsHexDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool ProcessRunsHere(long pid) {
    // Signal 0 only probes. A failure other than ESRCH, such as EPERM for another user's process,
    // still means that the process exists.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

const std::string& TemporaryHostName() {
    static const std::string name = [] {
        // Zero-filled and offered one byte short, so a truncated name is still terminated.
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') {
            return std::string("localhost");
        }
        std::string host(buffer);
        for (char& c : host) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '_';
            c = plain ? c : '_';
        }
        return host;
    }();
    return name;
}

std::string TemporaryName(const std::string& targetName) {
    // The multiplier is odd, so different serials give different values modulo 2^64.
    return "." + targetName + "." + TemporaryHostName() + "." + std::to_string(::getpid()) + "." +
           Hex(ProcessNonce() + 0x9e3779b97f4a7c15ULL * ++gSerial) + ".tmp";
}

std::optional<TemporaryOwner> OwnerOfTemporary(const std::string& name) {
    // ".TARGET.HOST.PID.RANDOM.tmp", read from the right: HOST holds no '.'.
    const std::string suffix = ".tmp";
    if (name.size() <= suffix.size() + 1 || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const size_t dotRandom = stem.rfind('.');
    // At position 0, dotRandom - 1 would wrap and search the whole stem again. For
    // ".a.b.n1.42.0f.tmp" the dots found are 10, 7 and 4, giving target "a.b", host "n1" and PID
    // 42.
    const size_t dotPid = dotRandom == 0 ? std::string::npos : stem.rfind('.', dotRandom - 1);
    const size_t dotHost = dotPid == std::string::npos || dotPid == 0 ? std::string::npos
                                                                      : stem.rfind('.', dotPid - 1);
    if (dotHost == std::string::npos || dotHost == 0 || dotPid == dotHost + 1 ||
        !IsHexDigits(stem.substr(dotRandom + 1))) {
        return std::nullopt;
    }
    TemporaryOwner owner;
    owner.target = stem.substr(1, dotHost - 1);
    owner.host = stem.substr(dotHost + 1, dotPid - dotHost - 1);
    const char* first = stem.data() + dotPid + 1;
    const char* last = stem.data() + dotRandom;
    const auto [end, ec] = std::from_chars(first, last, owner.pid);
    // Rejects trailing characters ("42x") and also zero or negative numbers, which kill would take
    // as process groups.
    if (ec != std::errc() || end != last || owner.pid <= 0) {
        return std::nullopt;
    }
    return owner;
}

namespace {

// The temporary files of each folder, by target, as this process first listed the folder: a
// sequence of thousands of frames in one folder lists it once, not once a frame.
struct Leftover {
    std::string name;
    TemporaryOwner owner;
};
std::mutex gListingsMutex;
std::map<std::string, std::map<std::string, std::vector<Leftover>>> gListings;

std::vector<Leftover> LeftoversOf(const std::filesystem::path& folder, const std::string& target) {
    const std::lock_guard<std::mutex> lock(gListingsMutex);
    auto listing = gListings.find(folder.string());
    if (listing == gListings.end()) {
        // Entered before the scan, so a folder that cannot be read counts as listed and is not
        // tried again.
        listing = gListings.emplace(folder.string(), std::map<std::string, std::vector<Leftover>>())
                      .first;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (const std::optional<TemporaryOwner> owner = OwnerOfTemporary(name)) {
                listing->second[owner->target].push_back({name, *owner});
            }
        }
    }
    std::vector<Leftover> leftovers;
    const auto found = listing->second.find(target);
    if (found != listing->second.end()) {
        // Hands a target's entries out once: later calls for it find nothing, even if a file was
        // left in place.
        leftovers.swap(found->second);
        listing->second.erase(found);
    }
    return leftovers;
}

} // namespace

void RemoveStaleTemporaries(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const Leftover& leftover : LeftoversOf(folder, target.filename().string())) {
        const fs::path path = folder / leftover.name;
        std::error_code ec;
        // symlink_status does not follow links, so a link is skipped, as is a file that has
        // vanished since the listing.
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
            continue;
        }
        bool stale = false;
        if (leftover.owner.host == TemporaryHostName()) {
            stale = !ProcessRunsHere(leftover.owner.pid);
        } else {
            const fs::file_time_type modified = fs::last_write_time(path, ec);
            // ec is tested first because a failed call returns the minimum time, which is no real
            // age.
            stale = !ec && fs::file_time_type::clock::now() - modified > StaleForeignAge;
        }
        if (stale) {
            fs::remove(path, ec);
        }
    }
}

} // namespace layerio
