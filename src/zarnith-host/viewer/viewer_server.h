// The viewer's web server: the page and its requests, on 127.0.0.1 only.
//
// What it answers:
//   GET  /, /viewer.css, /*.js       the page and its modules, from memory
//   GET  /api/session                the layer, the sequence and the controls as declared
//   GET  /api/progress               the render in flight
//   POST /api/render                 a frame (or the matte on a view's grid): a JSON header,
//                                    then its RGBA bytes
//   POST /api/planes                 the layer, its IDs, the last matte on a view's grid
//   POST /api/hover                  the layer pixel under the pointer, its IDs and names
//   POST /api/names                  every ID of a kind with its name and pixel count
//   POST /api/stop                   stops the render in flight
//   POST /api/click                  a click in a window: the info panel and ID Selection
//   POST /api/download               the matte as PNG or EXR
// Anything else is refused with a 4xx status and a one-line reason, as is a request whose Host
// header is not 127.0.0.1:PORT or localhost:PORT (another site reaching it through DNS
// rebinding), one from a page of another origin, a POST that is not JSON, a query string, or a
// body over the limit. The page never names a file: the server opens only the layer it was
// started with.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace zarnith_host::viewer {

class ViewerSession;

class ViewerServer {
public:
    explicit ViewerServer(ViewerSession& session);
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    // Binds 127.0.0.1:`port` (0: any free port) and returns the port; throws ProgramError.
    int bind(int port);
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Ends run(); callable from any thread, also before run() has begun serving.
    void stop();

private:
    void addRoutes();

    ViewerSession& session_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<bool> stopRequested_{false};
};

} // namespace zarnith_host::viewer
