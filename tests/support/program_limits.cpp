/*
 * Runs the host program as a child process that puts itself under a system limit before exec, and
 * returns its exit code and captured output. The two public functions differ only in the callable
 * that sets the limit; one template forks, redirects, waits and reads the output back from files
 * in a temporary directory. The limit touches the child alone, so the test process goes on without
 * it.
 */
#include "support/program_limits.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace program_test {
namespace {

// Runs zarnith-host with `args` in a child that first calls `limit` (async-signal-safe calls
// only: it runs between fork and exec) and exits 126 when that fails.
template <typename Limit>
RunResult RunHostLimited(const std::vector<std::string>& args, Limit limit) {
    TempDir io;
    const std::string outPath = io.path("stdout");
    const std::string errPath = io.path("stderr");
    std::vector<std::string> all = {ZARNITH_HOST_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    // The argument array is built before the fork because allocating is not allowed between fork
    // and exec. It points into the strings of `all`, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    RunResult r;
    // The child's captured output is opened before the limit is set.
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || !limit()) {
            _exit(126);
        }
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        // A child ended by a signal is reported as a shell would: SIGKILL, 9, gives 137.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = ReadWhole(outPath);
    r.err = ReadWhole(errPath);
    return r;
}

} // namespace

RunResult RunHostWithFileSizeLimit(const std::vector<std::string>& args, uint64_t maxFileBytes) {
    // The limit applies to files of that size and beyond.
    return RunHostLimited(args, [maxFileBytes] {
        struct rlimit limit = {rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        // An ignored signal stays ignored across exec, which is what carries this setting into the
        // program.
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 && sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    });
}

RunResult RunHostWithAddressSpaceLimit(const std::vector<std::string>& args, uint64_t maxBytes,
                                       int cpus) {
    return RunHostLimited(args, [maxBytes, cpus] {
        cpu_set_t set;
        CPU_ZERO(&set);
        // Takes allowed CPUs from the lowest number up: with 2, 3 and 5 allowed and `cpus` 2, the
        // child gets 2 and 3. With fewer allowed than asked for, it gets them all.
        for (int c = 0, found = 0; c < CPU_SETSIZE && found < cpus; ++c) {
            cpu_set_t mine;
            if (sched_getaffinity(0, sizeof mine, &mine) != 0) {
                return false;
            }
            if (CPU_ISSET(c, &mine)) {
                CPU_SET(c, &set);
                ++found;
            }
        }
        struct rlimit limit = {rlim_t(maxBytes), rlim_t(maxBytes)};
        return sched_setaffinity(0, sizeof set, &set) == 0 && setrlimit(RLIMIT_AS, &limit) == 0;
    });
}

} // namespace program_test
