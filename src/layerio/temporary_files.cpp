/*
 * Builds unique names for temporary files and deletes those whose writers have gone. TemporaryName
 * and OwnerOfTemporary are a pair: one joins target, host, process ID and random part with dots,
 * the other takes them apart again, so a change to the format must be made in both.
 * RemoveStaleTemporaries looks up a target's leftovers in a folder listing kept for the whole
 * process under a mutex, then judges them by process ID or by age. The host name and the random
 * value are also computed once, on first use.
 */
#include "layerio/temporary_files.h"

#include <algorithm>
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

// Fixed width, filled from the right: 0x1f gives "000000000000001f".
std::string Hex(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (size_t i = 16; i-- > 0; value >>= 4) {
        text[i] = digits[value & 15];
    }
    return text;
}

// A random value per process, and a serial for the names the process takes.
uint64_t ProcessNonce() {
    // The device yields 32 bits a call, so two calls fill the 64. A forked child inherits the
    // value, but its process ID keeps its names apart.
    static const uint64_t nonce = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ uint64_t(device());
    }();
    return nonce;
}
std::atomic<uint64_t> gSerial{0};

// Accepts only the lower-case digits that Hex writes; an empty text is refused, the length is not
// checked.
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

// FNV-1a: a hash that every machine and build computes alike, so that a run on another node
// finds the leftovers of a long target's name.
uint64_t StableHash(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // The cast to unsigned char keeps the hash the same whether a platform's char is signed or
        // not.
        hash = (hash ^ uint64_t(static_cast<unsigned char>(c))) * 0x100000001b3ULL;
    }
    return hash;
}

// The 64 is also counted in MaxTemporaryTargetBytes; the two must change together, or a name could
// pass 255 bytes.
constexpr size_t MaxHostBytes = 64;

// Signal 0 delivers nothing and only tests for the process. Errors other than ESRCH, such as EPERM
// for another user's process, count as running, so in doubt the file is kept.
bool ProcessRunsHere(long pid) {
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

const std::string& TemporaryHostName() {
    static const std::string name = [] {
        char buffer[256] = {};
        // One byte less than the buffer is offered, so the text ends in a zero even if the name
        // was cut.
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') {
            return std::string("localhost");
        }
        std::string host(buffer);
        for (char& c : host) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '_';
            // Dots must go, because OwnerOfTemporary finds the fields by them: "node7.farm"
            // becomes "node7_farm".
            c = plain ? c : '_';
        }
        host.resize(std::min(host.size(), MaxHostBytes));
        return host;
    }();
    return name;
}

std::string TemporaryTargetPart(const std::string& targetName) {
    if (targetName.size() <= MaxTemporaryTargetBytes) {
        return targetName;
    }
    const std::string hash = Hex(StableHash(targetName));
    // With the limit at 157 bytes, the cut starts at 157 - 1 - 16 = 140. The byte at the cut is
    // the first one dropped; while it is a continuation byte the cut moves back to the start of
    // its character.
    size_t cut = MaxTemporaryTargetBytes - 1 - hash.size();
    while (cut > 0 && (static_cast<unsigned char>(targetName[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 character
    }
    std::string part = targetName.substr(0, cut);
    part += '~';
    part += hash;
    return part;
}

std::string TemporaryName(const std::string& targetName) {
    std::string name = ".";
    name += TemporaryTargetPart(targetName);
    name += "." + TemporaryHostName() + "." + std::to_string(::getpid()) + "." +
            Hex(ProcessNonce() + 0x9e3779b97f4a7c15ULL * ++gSerial) + ".tmp";
    return name;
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
    // The checks for 0 keep the position minus one from wrapping round to a search of the whole
    // text.
    const size_t dotPid = dotRandom == 0 ? std::string::npos : stem.rfind('.', dotRandom - 1);
    const size_t dotHost = dotPid == std::string::npos || dotPid == 0 ? std::string::npos
                                                                      : stem.rfind('.', dotPid - 1);
    // Refuses a name with too few fields or an empty host. As the search runs from the right, the
    // target may hold dots: ".shot.v2.exr.node7.4242.00ab.tmp" gives target "shot.v2.exr", host
    // "node7" and process ID 4242.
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
    // The whole field must be a number that fits. Zero and negative values are refused because
    // kill would take them for process groups.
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
// Folder, then target part, then files. The folder is keyed as spelled, so "a" and "./a" are
// listed separately.
std::map<std::string, std::map<std::string, std::vector<Leftover>>> gListings;

std::vector<Leftover> LeftoversOf(const std::filesystem::path& folder, const std::string& target) {
    // Held while the folder is read, so a second thread waits for the full listing instead of
    // seeing half of it.
    const std::lock_guard<std::mutex> lock(gListingsMutex);
    auto listing = gListings.find(folder.string());
    if (listing == gListings.end()) {
        // Entered before reading, so a folder that cannot be listed stays as an empty or partial
        // entry and is not tried again.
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
        // The entries are handed out once: a later call for the same target finds none, and its
        // files are not judged again in this process.
        leftovers.swap(found->second);
        listing->second.erase(found);
    }
    return leftovers;
}

} // namespace

void RemoveStaleTemporaries(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    // A bare "a.png" has no parent path, so its folder is the current one.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    // A long name's leftovers under both forms: the whole name (written before names were
    // shortened, where it fitted) and the shortened one.
    std::vector<Leftover> leftovers = LeftoversOf(folder, name);
    // Skipped for a short name, where both forms are the same.
    if (TemporaryTargetPart(name) != name) {
        for (Leftover& l : LeftoversOf(folder, TemporaryTargetPart(name))) {
            leftovers.push_back(std::move(l));
        }
    }
    for (const Leftover& leftover : leftovers) {
        const fs::path path = folder / leftover.name;
        std::error_code ec;
        // The listing may be old, so the file is looked at again. A link is not followed; links,
        // folders and vanished files are passed over.
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
            continue;
        }
        bool stale = false;
        // This process's own files also stay, since its process ID is running.
        if (leftover.owner.host == TemporaryHostName()) {
            stale = !ProcessRunsHere(leftover.owner.pid);
        } else {
            const fs::file_time_type modified = fs::last_write_time(path, ec);
            // A file whose time cannot be read is kept, as is one dated in the future, whose age
            // comes out negative. At 59 minutes a file stays, at 61 it goes.
            stale = !ec && fs::file_time_type::clock::now() - modified > StaleForeignAge;
        }
        if (stale) {
            fs::remove(path, ec);
        }
    }
}

} // namespace layerio
