#include "zarnith-host/viewer/viewer_server.h"

#include <chrono>
#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "zarnith-host/program_error.h"
#include "zarnith-host/viewer/binary_reply.h"
#include "zarnith-host/viewer/page_assets.h"
#include "zarnith-host/viewer/viewer_session.h"

namespace zarnith_host::viewer {
namespace {

using nlohmann::json;

// The page's paths and the one method each answers.
const std::map<std::string, std::string>& Routes() {
    static const std::map<std::string, std::string> routes = {
        {"/", "GET"},
        {"/viewer.css", "GET"},
        {"/api.js", "GET"},
        {"/command.js", "GET"},
        {"/controls.js", "GET"},
        {"/keys.js", "GET"},
        {"/main.js", "GET"},
        {"/names.js", "GET"},
        {"/status.js", "GET"},
        {"/views.js", "GET"},
        {"/api/session", "GET"},
        {"/api/progress", "GET"},
        {"/api/render", "POST"},
        {"/api/click", "POST"},
        {"/api/download", "POST"},
        {"/api/planes", "POST"},
        {"/api/hover", "POST"},
        {"/api/names", "POST"},
        {"/api/stop", "POST"},
    };
    return routes;
}

void Refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

void SendJson(httplib::Response& res, const json& body) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

bool IsJson(const httplib::Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    return type.rfind("application/json", 0) == 0;
}

// A frame: its header, then its pixels (RGBA, or the alpha plane alone).
void SendFrame(httplib::Response& res, const RenderedFrame& frame) {
    const json header = {
        {"generation", frame.generation},
        {"stopped", frame.stopped},
        {"frame", frame.frame},
        {"width", frame.width},
        {"height", frame.height},
        {"layerWidth", frame.layerWidth},
        {"layerHeight", frame.layerHeight},
        {"downsample", {frame.downsample.num, frame.downsample.den}},
        {"renderMs", frame.renderMs},
        {"packMs", frame.packMs},
        {"totalMs", frame.totalMs},
        {"error", frame.error},
        {"note", frame.note},
        {"colourToken", frame.colourToken},
        {"alphaOnly", frame.alphaOnly},
        {"sampled", frame.sampled},
    };
    SendBinary(res, header, frame.pixels);
}

// A request body checked by `parse`, or a 400 with the reason; returns whether it passed.
template <typename Request, typename Parse>
bool Parsed(const httplib::Request& req, httplib::Response& res, const RequestLimits& limits,
            Parse parse, Request& out) {
    try {
        out = parse(req.body, limits);
        return true;
    } catch (const BadRequest& e) {
        Refuse(res, 400, e.what());
        return false;
    }
}

} // namespace

ViewerServer::ViewerServer(ViewerSession& session)
    : session_(session), server_(std::make_unique<httplib::Server>()) {
    server_->set_payload_max_length(MaxBodyBytes);
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(10, 0);
    server_->set_keep_alive_timeout(2);
    // Replies leave at once: small ones (a hover readout, a click) would otherwise wait for the
    // page's acknowledgement of the one before.
    server_->set_tcp_nodelay(true);
    addRoutes();
}

ViewerServer::~ViewerServer() = default;

int ViewerServer::bind(int port) {
    const bool bound = port == 0 ? (port_ = server_->bind_to_any_port("127.0.0.1")) > 0
                                 : server_->bind_to_port("127.0.0.1", port);
    if (!bound) {
        throw ProgramError("--port " + std::to_string(port) +
                           ": cannot listen on 127.0.0.1 at that port (in use?)");
    }
    if (port != 0) {
        port_ = port;
    }
    return port_;
}

bool ViewerServer::run() {
    if (stopRequested_) {
        return true;
    }
    return server_->listen_after_bind();
}

void ViewerServer::stop() {
    stopRequested_ = true;
    // The server can be stopped only once it runs: wait a moment for run() to begin.
    for (int i = 0; i < 400; ++i) {
        if (server_->is_running()) {
            server_->stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ViewerServer::addRoutes() {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string port = std::to_string(port_);
        const std::string host = req.get_header_value("Host");
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            Refuse(res, 403, "the Host header must be 127.0.0.1:" + port + " or localhost:" + port);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != "http://" + host) {
                Refuse(res, 403, "requests from other sites are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        const auto route = Routes().find(req.path);
        if (route == Routes().end()) {
            Refuse(res, 404, "no such page: the viewer serves only its own page");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != route->second) {
            res.set_header("Allow", route->second);
            Refuse(res, 405, req.path + " answers " + route->second + " only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!req.params.empty() || req.target.find('?') != std::string::npos) {
            Refuse(res, 400, "the viewer takes no query parameters");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method == "POST" && !IsJson(req)) {
            Refuse(res, 415, "the body must be application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Replies the handlers left without a reason (the library's own refusals, such as a body
    // over the limit) get one.
    const httplib::Server::HandlerWithResponse reasons = [](const httplib::Request&,
                                                            httplib::Response& res) {
        if (!res.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        const std::string why =
            res.status == 413 ? "the body is larger than " + std::to_string(MaxBodyBytes) + " bytes"
                              : "refused (status " + std::to_string(res.status) + ")";
        Refuse(res, res.status, why);
        return httplib::Server::HandlerResponse::Handled;
    };
    server_->set_error_handler(reasons);
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string why = "the viewer failed";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                why += std::string(": ") + e.what();
            } catch (...) {
            }
            Refuse(res, 500, why);
        });

    const auto asset = [](const httplib::Request& req, httplib::Response& res) {
        const PageAsset* a = FindPageAsset(req.path);
        if (a == nullptr) {
            Refuse(res, 404, "no such page");
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' blob: data:; object-src 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->contentType);
    };
    for (const auto& [path, method] : Routes()) {
        if (FindPageAsset(path) != nullptr) {
            server_->Get(path, asset);
        }
    }

    server_->Get("/api/session", [this](const httplib::Request&, httplib::Response& res) {
        SendJson(res, session_.describe());
    });
    server_->Get("/api/progress", [this](const httplib::Request&, httplib::Response& res) {
        SendJson(res, session_.progress());
    });
    server_->Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) {
        RenderRequest request;
        try {
            request = ParseRenderRequest(req.body, session_.limits());
        } catch (const BadRequest& e) {
            Refuse(res, 400, e.what());
            return;
        }
        SendFrame(res, session_.render(request));
    });
    server_->Post("/api/click", [this](const httplib::Request& req, httplib::Response& res) {
        ClickRequest request;
        try {
            request = ParseClickRequest(req.body, session_.limits());
        } catch (const BadRequest& e) {
            Refuse(res, 400, e.what());
            return;
        }
        const ClickOutcome out = session_.click(request);
        SendJson(res, {{"line1", out.line1},
                       {"line2", out.line2},
                       {"idSelection", out.idSelection},
                       {"name", out.name},
                       {"error", out.error},
                       {"note", out.note}});
    });
    server_->Post("/api/download", [this](const httplib::Request& req, httplib::Response& res) {
        DownloadRequest request;
        try {
            request = ParseDownloadRequest(req.body, session_.limits());
        } catch (const BadRequest& e) {
            Refuse(res, 400, e.what());
            return;
        }
        DownloadedMatte out = session_.download(request);
        if (!out.error.empty()) {
            Refuse(res, 500, out.error);
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"" + out.fileName + "\"");
        res.set_header("Cache-Control", "no-store");
        res.set_content(out.bytes, out.contentType);
    });
    server_->Post("/api/planes", [this](const httplib::Request& req, httplib::Response& res) {
        PlanesRequest request;
        if (!Parsed(req, res, session_.limits(), ParsePlanesRequest, request)) {
            return;
        }
        SampledPlanes out = session_.planes(request);
        json planes = json::object();
        for (const auto& [name, offset] : out.planes) {
            planes[name] = offset;
        }
        const json header = {{"frame", request.frame},
                             {"width", out.width},
                             {"height", out.height},
                             {"layerWidth", out.layerWidth},
                             {"layerHeight", out.layerHeight},
                             {"planes", planes},
                             {"error", out.error},
                             {"matteGeneration", out.matteGeneration}};
        SendBinary(res, header,
                   std::make_shared<const std::vector<unsigned char>>(std::move(out.bytes)));
    });
    server_->Post("/api/hover", [this](const httplib::Request& req, httplib::Response& res) {
        HoverRequest request;
        if (Parsed(req, res, session_.limits(), ParseHoverRequest, request)) {
            SendJson(res, session_.hover(request));
        }
    });
    server_->Post("/api/names", [this](const httplib::Request& req, httplib::Response& res) {
        NamesRequest request;
        if (Parsed(req, res, session_.limits(), ParseNamesRequest, request)) {
            SendJson(res, session_.names(request));
        }
    });
    server_->Post("/api/stop", [this](const httplib::Request&, httplib::Response& res) {
        session_.stopRender();
        SendJson(res, session_.progress());
    });
}

} // namespace zarnith_host::viewer
