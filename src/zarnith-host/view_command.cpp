/*
 * Declares the `view` subcommand and runs it. The flags land in one shared struct that the
 * returned command keeps; when the command runs, the flags held as text become option values, then
 * the selection is settled, then RunView starts. RunView blocks the stop signals, builds the
 * session and the server on top of it, prints the address and serves on the calling thread until a
 * second thread takes a signal and stops both. A std::exception thrown there becomes a message on
 * the error stream and ExitFailed.
 */
#include "zarnith-host/view_command.h"

#include <csignal>
#include <cstdlib>
#include <memory>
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
        // A blocked signal stays pending until wait() takes it, instead of ending the process. The
        // earlier mask is kept for the destructor to put back.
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
        // The port asked for may be 0, so the address printed below uses the port that bind()
        // reports.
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
            // Here run() failed with no signal sent, so the waiter may still sit in sigwait and
            // the join would never return. SIGTERM is blocked in that thread, so sigwait takes it
            // and the process goes on.
            pthread_kill(waiter.native_handle(), SIGTERM); // wakes the waiter
        }
        // The join comes before the throw because destroying a std::thread that is still joinable
        // terminates the program.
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

ProgramCommand AddViewCommand(CLI::App& program, const std::string& defaultPlugin) {
    struct Flags : SessionCommandFlags {
        viewer::ViewOptions options;
        std::string frames;
        std::string layerPosition;
        std::string layerVelocity;
    };
    // The flags are bound to the fields of this struct by reference and filled in later, so it
    // lives on the heap and the returned command shares its ownership.
    auto f = std::make_shared<Flags>();
    viewer::ViewOptions& view = f->options;
    // Set before the plugin flags are declared, so it stands unless one of them replaces it.
    view.pluginPath = defaultPlugin;
    CLI::App* cmd = program.add_subcommand(
        "view", "show the layer in a browser: the host's windows, click-to-pick, live controls");
    cmd->add_option("INPUT", view.input, "the OpenEXR layer (shot.%04d.exr for a sequence)")
        ->required();
    cmd->add_option("--port", view.port,
                    "the port on 127.0.0.1 to serve the page at (default 0: any free port)")
        ->check(CLI::Range(0, 65535));
    f->controls.add(cmd, "ID Selection at the start (default 0); several (2,5,9) keep them all",
                    true);
    f->selection.add(cmd, f->controls);
    cmd->add_option("--frames", f->frames, "the frames of a sequence: FIRST-LAST");
    cmd->add_option("--layer-position", f->layerPosition,
                    "the composition pixel of the layer's pixel 0,0 (X,Y; default 0,0)");
    cmd->add_option("--layer-velocity", f->layerVelocity,
                    "the layer's motion in composition pixels per second (X,Y; default 0,0)");
    cmd->add_option("--ocio", view.ocioConfig,
                    "the OpenColorIO config to show the layer through (its scene_linear role, "
                    "default display and view; default $OCIO, else the built-in sRGB encoding)");
    f->session.addLayerFlags(cmd, view);
    cmd->add_flag("--allow-lossy-ids", view.layer.allowLossyIds,
                  "the copied render command goes on with IDs whose storage may have changed "
                  "them (the viewer shows them with a warning either way)");
    f->session.addPluginFlags(cmd, view);
    cmd->footer(SelectionHelp() + layerio::RecognisedChannelNamesHelp() +
                "Ctrl-C (or SIGTERM) ends the viewer; it exits 0.\n" + ExitCodesHelp());

    return {cmd, [f](std::ostream& out, std::ostream& err) {
                viewer::ViewOptions& o = f->options;
                const auto parse = [&] {
                    ParseFrames(f->frames, o.frames, o.framesText);
                    ParsePointFlag(f->layerPosition, "--layer-position", o.placement.x,
                                   o.placement.y);
                    ParsePointFlag(f->layerVelocity, "--layer-velocity", o.placement.velocityX,
                                   o.placement.velocityY);
                    // An explicit --ocio wins over $OCIO. With neither, the path stays empty,
                    // which DisplayCatalog takes as the built-in sRGB; the null test is needed
                    // because a std::string cannot be assigned from a null pointer.
                    if (o.ocioConfig.empty()) {
                        const char* env = std::getenv("OCIO");
                        o.ocioConfig = env != nullptr ? env : "";
                    }
                    f->parse(o);
                };
                return ParseThenRun(err, parse, [&] {
                    // Runs after `parse`; a selection that is refused ends the command with
                    // ExitUsage before any session or server exists.
                    if (!f->select(o, o.controls, err)) {
                        return ExitUsage;
                    }
                    return RunView(o, out, err);
                });
            }};
}

} // namespace zarnith_host
