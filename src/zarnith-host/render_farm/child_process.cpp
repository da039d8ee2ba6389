/*
 * Starts a program with its standard output and standard error on two pipes, and collects both
 * until they close. FindOnPath looks a name up without running it, while RunChild leaves the
 * lookup to posix_spawnp. Pipe owns the descriptors, so that they are closed on every way out, a
 * failed start included.
 */
#include "zarnith-host/render_farm/child_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zarnith-host/program_error.h"

extern char** environ;

namespace zarnith_host::farm {
namespace {

class Pipe {
public:
    Pipe() {
        if (::pipe(fd_) != 0) {
            throw ProgramError(std::string("cannot make a pipe: ") + std::strerror(errno));
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    // A copy would close the same descriptors a second time, by then perhaps reused for another
    // file.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return fd_[0]; }
    int write() const { return fd_[1]; }
    void closeRead() { Close(fd_[0]); }
    void closeWrite() { Close(fd_[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            // Marks the end as closed, so that the destructor passes over an end that RunChild
            // closed early.
            fd = -1;
        }
    }
    int fd_[2] = {-1, -1};
};

} // namespace

std::optional<std::string> FindOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return ::access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // An empty entry means the current folder, as is usual for PATH. "/usr/bin::/bin" gives
    // "/usr/bin", "." and "/bin"; the <= lets an empty entry after a last colon count too.
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ChildResult RunChild(const std::vector<std::string>& arguments,
                     const std::function<void(const std::string&)>& onLine) {
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out.read());
    posix_spawn_file_actions_addclose(&actions, err.read());
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // The array must end in a null pointer. The others point into `arguments`, which has to hold
    // at least the program's name.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        throw ProgramError(arguments[0] + ": cannot start: " + std::strerror(spawned));
    }
    // While the parent held a write end open, the reads would never see the end of the output and
    // the loop would not finish.
    out.closeWrite();
    err.closeWrite();

    ChildResult result;
    std::string pending; // standard output not yet handed on as a line
    // Both pipes are watched together: reading one to its end first could block the child on the
    // other once that was full.
    pollfd fds[2] = {{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                // poll ignores a negative descriptor, so a finished pipe drops out while the other
                // is still read.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            if (i == 0 && onLine) {
                pending.append(buffer, size_t(n));
                // A read can end inside a line: "12\n34" hands on "12" and keeps "34" until its
                // newline arrives.
                for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                    onLine(pending.substr(0, eol));
                    pending.erase(0, eol + 1);
                }
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 9 gives 137, as a shell reports it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace zarnith_host::farm
