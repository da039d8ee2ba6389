// The viewer's web server: the page and its requests, on 127.0.0.1 only (GNU libmicrohttpd, a
// thread per connection, so that a client that is slow to send or to read holds only its own).
//
// What it answers is one table, Routes in viewer_routes.cpp: a path, the one method it takes and
// the function that answers it. The checks before routing and the dispatch both read it; a new
// route is one entry there (and its function). The page's own files (page_assets.h) are GET
// routes too, found by their paths. Today:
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
//
// Every request is checked before it reaches a route, in this order, and refused with one line of
// text and the status named:
//   431  a header line (name, colon and value) over MaxHeaderLineBytes, or the request line and
//        header lines together over MaxHeaderBlockBytes;
//   403  a Host header other than 127.0.0.1:PORT or localhost:PORT (another site reaching the
//        viewer through DNS rebinding), or an Origin header other than http://HOST (a page of
//        another site);
//   404  a path that is no route (compared as sent: the viewer decodes no escapes, and opens no
//        file a request names: it serves only the layer it was started with);
//   405  a method the route does not take (with an Allow header);
//   400  a query string;
//   415  a POST whose media type is not exactly application/json (parameters such as
//        "; charset=utf-8" are allowed);
//   413  a body over MaxBodyBytes, declared by Content-Length or found while a chunked body
//        arrives: either way refused before more of it is read.
// The library itself refuses what is not HTTP/1.x (400, or 505 for another version), a request
// line or header block beyond its memory per connection (MemoryPerConnection: 414 or 431), and
// an HTTP/1.1 request without a Host header (400).
//
// Bounds on clients: at most MaxConnections open at once (see below); a connection
// silent for IdleSeconds is closed; a request must arrive whole (request line, headers, body)
// within ReceiveSeconds of its connection opening or its previous answer, else its connection is
// closed. A slow client therefore costs one thread for at most ReceiveSeconds, and never delays
// another client's request. Nor can a client that reopens connections as fast as they close hold
// them all: once MaxConnections are open, each connection that opens closes the one that has been
// receiving its request the longest (receive_deadlines.h). The library's own limit (it closes a
// connection unanswered as it opens) leaves ClosingRoom beyond that for connections so closed whose
// threads have not yet ended, and for connections being answered (never closed for a newcomer).
// The bytes of large replies made and not yet sent are bounded server-wide too (reply_budget.h:
// past the bound a request is refused with 503 before its reply is made).
//
// Text from files (a layer's or channel's name, a path) is served with bytes that are not UTF-8
// replaced by U+FFFD.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

struct MHD_Daemon;

namespace zarnith_host::viewer {

class ViewerSession;
class ReceiveDeadlines;

inline constexpr size_t MaxHeaderLineBytes = 8 * 1024;
inline constexpr size_t MaxHeaderBlockBytes = 32 * 1024;
inline constexpr size_t MemoryPerConnection = 64 * 1024;
inline constexpr unsigned MaxConnections = 256;
inline constexpr unsigned ClosingRoom = 256;
inline constexpr unsigned IdleSeconds = 10;
inline constexpr unsigned ReceiveSeconds = 10;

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

    // For the library's callbacks: the session, the port, and the deadlines.
    ViewerSession& session() { return session_; }
    int port() const { return port_; }
    ReceiveDeadlines& deadlines() { return *deadlines_; }

private:
    ViewerSession& session_;
    std::unique_ptr<ReceiveDeadlines> deadlines_;
    int listenFd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
};

} // namespace zarnith_host::viewer
