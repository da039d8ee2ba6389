#include "support/program_limits.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace program_test {
RunResult RunHostWithFileSizeLimit(const std::vector<std::string>& args, uint64_t maxFileBytes) {
    TempDir io;
    const std::string outPath = io.path("stdout");
    const std::string errPath = io.path("stderr");
    std::vector<std::string> all = {ZARNITH_HOST_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    RunResult r;
    // The child calls only async-signal-safe functions between fork and exec. Its captured output
    // is written before the limit is set, and the limit applies to files of that size and beyond.
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        struct rlimit limit = {rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = ReadWhole(outPath);
    r.err = ReadWhole(errPath);
    return r;
}

} // namespace program_test
