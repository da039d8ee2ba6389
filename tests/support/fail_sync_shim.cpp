// A library preloaded into zarnith-host (LD_PRELOAD) that makes fsync or close fail with EIO on
// the files whose path holds a pattern, as a disk or a network file system can fail them after
// every write went through:
//
//   ZARNITH_SHIM_FAIL=fsync|close  ZARNITH_SHIM_PATTERN=/.out.exr.  LD_PRELOAD=<this library>
//
// A close that fails still releases its descriptor, as Linux's does.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using FdCall = int (*)(int);

FdCall Real(const char* name) {
    return reinterpret_cast<FdCall>(dlsym(RTLD_NEXT, name));
}

bool FailsHere(int fd, const char* call) {
    const char* which = std::getenv("ZARNITH_SHIM_FAIL");
    const char* pattern = std::getenv("ZARNITH_SHIM_PATTERN");
    if (which == nullptr || pattern == nullptr || std::strcmp(which, call) != 0) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    target[n] = '\0';
    return std::strstr(target, pattern) != nullptr;
}

} // namespace

extern "C" int fsync(int fd) {
    static const FdCall real = Real("fsync");
    if (FailsHere(fd, "fsync")) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int close(int fd) {
    static const FdCall real = Real("close");
    const bool fail = FailsHere(fd, "close");
    const int closed = real(fd);
    if (fail) {
        errno = EIO;
        return -1;
    }
    return closed;
}
