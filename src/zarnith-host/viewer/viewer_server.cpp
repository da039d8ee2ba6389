#include "zarnith-host/viewer/viewer_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "zarnith-host/program_error.h"
#include "zarnith-host/viewer/receive_deadlines.h"
#include "zarnith-host/viewer/viewer_replies.h"
#include "zarnith-host/viewer/viewer_requests.h"
#include "zarnith-host/viewer/viewer_routes.h"

namespace zarnith_host::viewer {
namespace {

// What the server keeps of a request while it arrives: made when its request line is read,
// deleted when it is answered.
struct Exchange {
    std::string target; // as sent: the path and any query, undecoded
    const Route* route = nullptr;
    bool checked = false;
    bool whole = false; // all of it arrived
    std::string body;
};

Reply BodyTooLarge() {
    return Refusal(MHD_HTTP_CONTENT_TOO_LARGE,
                   "the body is larger than " + std::to_string(MaxBodyBytes) + " bytes");
}

// A Content-Length as a number, saturated far above any limit (the library has checked that it
// is digits); 0 when there is none.
uint64_t DeclaredLength(std::string_view text) {
    uint64_t n = 0;
    for (const char c : text) {
        n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), uint64_t(1) << 40);
    }
    return n;
}

struct HeaderSizes {
    size_t longestLine = 0;
    size_t total = 0;
};

MHD_Result AddHeaderSize(void* cls, MHD_ValueKind, const char*, size_t keySize, const char*,
                         size_t valueSize) {
    auto& sizes = *static_cast<HeaderSizes*>(cls);
    const size_t line = keySize + 2 + valueSize; // "name: value"
    sizes.longestLine = std::max(sizes.longestLine, line);
    sizes.total += line + 2; // and its CRLF
    return MHD_YES;
}

std::string HeaderValue(MHD_Connection* c, const char* name) {
    const char* v = nullptr;
    size_t n = 0;
    if (MHD_lookup_connection_value_n(c, MHD_HEADER_KIND, name, std::strlen(name), &v, &n) !=
        MHD_YES) {
        return {};
    }
    return {v, n};
}

bool HasHeader(MHD_Connection* c, const char* name) {
    return MHD_lookup_connection_value_n(c, MHD_HEADER_KIND, name, std::strlen(name), nullptr,
                                         nullptr) == MHD_YES;
}

// The checks every request passes before a route answers it, in the order the header documents;
// a refusal, or no reply when it passes.
Reply CheckBeforeRouting(MHD_Connection* c, int port, Exchange& ex, std::string_view method,
                         std::string_view version) {
    HeaderSizes sizes;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, AddHeaderSize, &sizes);
    sizes.total += method.size() + 1 + ex.target.size() + 1 + version.size() + 2;
    if (sizes.longestLine > MaxHeaderLineBytes) {
        return Refusal(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                       "a header line is longer than " + std::to_string(MaxHeaderLineBytes) +
                           " bytes");
    }
    if (sizes.total > MaxHeaderBlockBytes) {
        return Refusal(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                       "the request's headers are longer than " +
                           std::to_string(MaxHeaderBlockBytes) + " bytes");
    }
    const std::string p = std::to_string(port);
    const std::string host = HeaderValue(c, MHD_HTTP_HEADER_HOST);
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
        return Refusal(MHD_HTTP_FORBIDDEN,
                       "the Host header must be 127.0.0.1:" + p + " or localhost:" + p);
    }
    if (HasHeader(c, MHD_HTTP_HEADER_ORIGIN) &&
        HeaderValue(c, MHD_HTTP_HEADER_ORIGIN) != "http://" + host) {
        return Refusal(MHD_HTTP_FORBIDDEN, "requests from other sites are refused");
    }
    const size_t query = ex.target.find('?');
    const std::string_view path = std::string_view(ex.target).substr(0, query);
    ex.route = FindRoute(path);
    if (ex.route == nullptr) {
        return Refusal(MHD_HTTP_NOT_FOUND, "no such page: the viewer serves only its own page");
    }
    if (method != ex.route->method) {
        Reply r = Refusal(MHD_HTTP_METHOD_NOT_ALLOWED, std::string(path) + " answers " +
                                                           std::string(ex.route->method) + " only");
        MHD_add_response_header(r.response.get(), MHD_HTTP_HEADER_ALLOW,
                                std::string(ex.route->method).c_str());
        return r;
    }
    if (query != std::string::npos) {
        return Refusal(MHD_HTTP_BAD_REQUEST, "the viewer takes no query parameters");
    }
    if (method == "POST") {
        if (!IsJsonMediaType(HeaderValue(c, MHD_HTTP_HEADER_CONTENT_TYPE))) {
            return Refusal(MHD_HTTP_UNSUPPORTED_MEDIA_TYPE, "the body must be application/json");
        }
        if (DeclaredLength(HeaderValue(c, MHD_HTTP_HEADER_CONTENT_LENGTH)) > MaxBodyBytes) {
            return BodyTooLarge();
        }
    }
    return {};
}

// A chunked body (whose size no header declares) that grows past the limit. The library takes no
// reply while a body arrives; it would read the body to its end first. So the refusal is written
// to the socket here, on the connection's own thread while the library waits for this call (it
// has sent nothing for this request yet), and the connection is then closed.
void RefuseMidBody(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) {
        return;
    }
    const std::string why = "the body is larger than " + std::to_string(MaxBodyBytes) + " bytes\n";
    const std::string reply = "HTTP/1.1 413 Content Too Large\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n"
                              "Content-Length: " +
                              std::to_string(why.size()) + "\r\nConnection: close\r\n\r\n" + why;
    size_t sent = 0;
    for (int waits = 0; sent < reply.size() && waits < 20;) {
        const ssize_t n =
            send(info->connect_fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{info->connect_fd, POLLOUT, 0};
            poll(&p, 1, 50);
            ++waits;
        } else {
            break;
        }
    }
    shutdown(info->connect_fd, SHUT_WR);
}

MHD_Result Queue(MHD_Connection* c, Reply& reply) {
    return MHD_queue_response(c, reply.status, reply.response.get());
}

Reply Answer(ViewerSession& session, const Exchange& ex) {
    try {
        return ex.route->answer(session, {std::string_view(ex.target), ex.body});
    } catch (const BadRequest& e) {
        return Refusal(MHD_HTTP_BAD_REQUEST, e.what());
    } catch (const std::exception& e) {
        return Refusal(MHD_HTTP_INTERNAL_SERVER_ERROR,
                       std::string("the viewer failed: ") + e.what());
    }
}

// The library's callbacks. Each runs on the thread serving its connection.

// Null when out of memory: the request is then closed unanswered.
void* OnRequestLine(void*, const char* uri, MHD_Connection*) {
    try {
        auto ex = std::make_unique<Exchange>();
        ex->target = uri;
        return ex.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

MHD_Result OnRequest(void* cls, MHD_Connection* c, const char*, const char* method,
                     const char* version, const char* upload, size_t* uploadSize, void** context) {
    auto& server = *static_cast<ViewerServer*>(cls);
    auto* ex = static_cast<Exchange*>(*context);
    if (ex == nullptr) {
        return MHD_NO;
    }
    try {
        if (!ex->checked) {
            ex->checked = true;
            Reply refusal = CheckBeforeRouting(c, server.port(), *ex, method, version);
            return refusal.response ? Queue(c, refusal) : MHD_YES;
        }
        if (*uploadSize > 0) {
            if (ex->body.size() + *uploadSize > MaxBodyBytes) {
                RefuseMidBody(c);
                return MHD_NO; // the library closes the connection (see DrainBeforeClose)
            }
            ex->body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        ex->whole = true;
        server.deadlines().received(c);
        Reply reply = Answer(server.session(), *ex);
        return Queue(c, reply);
    } catch (const std::exception&) {
        return MHD_NO; // out of memory for the reply: close
    }
}

// A connection closed while its client still sends (a refusal before the whole request arrived,
// by the checks or by the library) would answer the unread bytes with a reset, and a reset can
// discard the refusal before the client reads it. So, before the socket closes, what the client
// still sends is read and dropped, until it stops for LingerQuietMs, or for at most LingerMs and
// LingerBytes.
constexpr int LingerQuietMs = 500;
constexpr int LingerMs = 2000;
constexpr size_t LingerBytes = size_t(64) << 20;

void DrainBeforeClose(int fd) {
    shutdown(fd, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LingerMs);
    size_t drained = 0;
    char buffer[16384];
    while (drained < LingerBytes && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, LingerQuietMs) <= 0) {
            return;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
        drained += size_t(std::max<ssize_t>(n, 0));
    }
}

// The request is answered or its connection is closing. On the connection's own thread; its
// socket is closed only after this returns.
void OnRequestDone(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode) {
    auto* ex = static_cast<Exchange*>(*context);
    const bool whole = ex != nullptr && ex->whole;
    delete ex;
    *context = nullptr;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) {
        return;
    }
    if (!whole) {
        DrainBeforeClose(info->connect_fd); // refused (and so closing), or the client left
    } else {
        static_cast<ViewerServer*>(cls)->deadlines().receiving(c, info->connect_fd);
    }
}

void OnConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    ReceiveDeadlines& deadlines = static_cast<ViewerServer*>(cls)->deadlines();
    if (code != MHD_CONNECTION_NOTIFY_STARTED) {
        deadlines.closed(c);
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) {
        deadlines.opened(c, info->connect_fd);
    }
}

// Connections waiting to be accepted: room for every client that waits while the oldest are closed
// for newcomers (receive_deadlines.h); a connection beyond it would wait a second to retry.
constexpr int ListenBacklog = 1024;

} // namespace

ViewerServer::ViewerServer(ViewerSession& session)
    : session_(session), deadlines_(std::make_unique<ReceiveDeadlines>(
                             std::chrono::seconds(ReceiveSeconds), MaxConnections)) {}

ViewerServer::~ViewerServer() {
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

int ViewerServer::bind(int port) {
    const auto fail = [&] {
        if (listenFd_ >= 0) {
            close(listenFd_);
            listenFd_ = -1;
        }
        throw ProgramError("--port " + std::to_string(port) +
                           ": cannot listen on 127.0.0.1 at that port (in use?)");
    };
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        fail();
    }
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listenFd_, ListenBacklog) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        fail();
    }
    port_ = ntohs(address.sin_port);
    return port_;
}

bool ViewerServer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopRequested_) {
        return true;
    }
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr,
        nullptr, OnRequest, this,                                  //
        MHD_OPTION_LISTEN_SOCKET, listenFd_,                       //
        MHD_OPTION_CONNECTION_LIMIT, MaxConnections + ClosingRoom, //
        MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds,                //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, MemoryPerConnection,   //
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, 0u,                    //
        MHD_OPTION_URI_LOG_CALLBACK, OnRequestLine, nullptr,       //
        MHD_OPTION_NOTIFY_COMPLETED, OnRequestDone, this,          //
        MHD_OPTION_NOTIFY_CONNECTION, OnConnection, this,          //
        MHD_OPTION_END);
    if (daemon == nullptr) {
        return false;
    }
    listenFd_ = -1; // the library closes it when it stops
    stopped_.wait(lock, [this] { return stopRequested_; });
    lock.unlock();
    MHD_stop_daemon(daemon);
    return true;
}

void ViewerServer::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
    }
    stopped_.notify_all();
}

} // namespace zarnith_host::viewer
