#include "zarnith-host/view_command.h"

#include <csignal>
#include <ostream>
#include <pthread.h>
#include <thread>

#include "zarnith-host/program_error.h"
#include "zarnith-host/viewer/viewer_server.h"
#include "zarnith-host/viewer/viewer_session.h"

namespace zarnith_host {
namespace {

// SIGINT and SIGTERM are taken by one thread that waits for them, so that every other thread
// (the server's, the renders') runs on undisturbed and the program ends in order.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits for one of them; returns its number.
    int wait() const {
        int signal = 0;
        sigwait(&set_, &signal);
        return signal;
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
};

} // namespace

int RunView(const viewer::ViewOptions& options, std::ostream& out, std::ostream& err) {
    const StopSignals signals; // before any thread starts, so that every thread inherits it
    try {
        viewer::ViewerSession session(options);
        viewer::ViewerServer server(session);
        const int port = server.bind(options.port);
        out << "Viewing " << options.input << " at http://127.0.0.1:" << port << "/" << std::endl;
        out << "Open that address in a browser; Ctrl-C ends the viewer." << std::endl;

        bool served = true;
        std::thread waiter([&] {
            signals.wait();
            session.stop();
            server.stop();
        });
        served = server.run();
        if (!served) {
            pthread_kill(waiter.native_handle(), SIGTERM); // wakes the waiter
        }
        waiter.join();
        if (!served) {
            throw ProgramError("the viewer's server failed");
        }
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace zarnith_host
