#include "layerio/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <random>
#include <unistd.h>

namespace layerio {
namespace {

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
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

const std::string& TemporaryHostName() {
    static const std::string name = [] {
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
    return "." + targetName + "." + TemporaryHostName() + "." + std::to_string(::getpid()) + "." +
           Hex(ProcessNonce() + 0x9e3779b97f4a7c15ULL * ++gSerial) + ".tmp";
}

std::optional<TemporaryOwner> OwnerOfTemporary(const std::string& name,
                                               const std::string& targetName) {
    const std::string prefix = "." + targetName + ".";
    const std::string suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    // HOST.PID.RANDOM, the host name holding no '.'.
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dot1 = middle.find('.');
    const size_t dot2 = dot1 == std::string::npos ? dot1 : middle.find('.', dot1 + 1);
    if (dot1 == 0 || dot2 == std::string::npos || middle.find('.', dot2 + 1) != std::string::npos ||
        !IsHexDigits(middle.substr(dot2 + 1))) {
        return std::nullopt;
    }
    TemporaryOwner owner;
    owner.host = middle.substr(0, dot1);
    const char* first = middle.data() + dot1 + 1;
    const char* last = middle.data() + dot2;
    const auto [end, ec] = std::from_chars(first, last, owner.pid);
    if (ec != std::errc() || end != last || owner.pid <= 0) {
        return std::nullopt;
    }
    return owner;
}

void RemoveStaleTemporaries(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string targetName = target.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::optional<TemporaryOwner> owner = OwnerOfTemporary(name, targetName);
        if (!owner || !it->is_regular_file(ec)) {
            continue;
        }
        bool stale = false;
        if (owner->host == TemporaryHostName()) {
            stale = !ProcessRunsHere(owner->pid);
        } else {
            const fs::file_time_type modified = fs::last_write_time(it->path(), ec);
            stale = !ec && fs::file_time_type::clock::now() - modified > StaleForeignAge;
        }
        if (stale) {
            fs::remove(it->path(), ec);
        }
    }
}

} // namespace layerio
