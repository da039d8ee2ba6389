#include "zarnith-host/viewer/viewer_routes.h"

#include <nlohmann/json.hpp>

#include "zarnith-host/viewer/page_assets.h"
#include "zarnith-host/viewer/reply_budget.h"
#include "zarnith-host/viewer/viewer_requests.h"
#include "zarnith-host/viewer/viewer_session.h"

namespace zarnith_host::viewer {
namespace {

Reply Asset(ViewerSession&, const Incoming& in) {
    const PageAsset* a = FindPageAsset(std::string(in.path));
    if (a == nullptr) {
        return Refusal(MHD_HTTP_NOT_FOUND, "no such page");
    }
    Reply reply = BytesReply({reinterpret_cast<const char*>(a->data), a->size}, a->contentType);
    MHD_Response* r = reply.response.get();
    MHD_add_response_header(r, "Cache-Control", "no-cache");
    MHD_add_response_header(r, "Content-Security-Policy",
                            "default-src 'self'; img-src 'self' blob: data:; object-src 'none'");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    return reply;
}

Reply Session(ViewerSession& session, const Incoming&) {
    return JsonReply(session.describe());
}

Reply Progress(ViewerSession& session, const Incoming&) {
    return JsonReply(session.progress());
}

// The bytes of a reply on `grid` of `bytesPerPixel`, held before it is made (reply_budget.h).
std::shared_ptr<const ReplyHold> HoldGridReply(const ViewGrid& grid, size_t bytesPerPixel) {
    return HoldReplyBytes(size_t(grid.width) * size_t(grid.height) * bytesPerPixel);
}

Reply Render(ViewerSession& session, const Incoming& in) {
    const RenderRequest request = ParseRenderRequest(in.body, session.limits());
    // A matte on a grid is made for this reply alone; a whole frame's pixels are the frame the
    // session keeps.
    std::shared_ptr<const ReplyHold> hold;
    if (request.grid) {
        hold = HoldGridReply(*request.grid, request.alphaOnly ? 1 : 4);
        if (!hold) {
            return ServerBusy();
        }
    }
    return FrameReply(session.render(request), std::move(hold));
}

Reply Click(ViewerSession& session, const Incoming& in) {
    const ClickOutcome out = session.click(ParseClickRequest(in.body, session.limits()));
    return JsonReply({{"line1", out.line1},
                      {"line2", out.line2},
                      {"idSelection", out.idSelection},
                      {"name", out.name},
                      {"error", out.error},
                      {"note", out.note}});
}

Reply Download(ViewerSession& session, const Incoming& in) {
    const DownloadedMatte out = session.download(ParseDownloadRequest(in.body, session.limits()));
    if (!out.error.empty()) {
        return Refusal(MHD_HTTP_INTERNAL_SERVER_ERROR, out.error);
    }
    Reply reply = BytesReply(out.bytes, out.contentType.c_str());
    MHD_add_response_header(reply.response.get(), "Content-Disposition",
                            ("attachment; filename=\"" + out.fileName + "\"").c_str());
    MHD_add_response_header(reply.response.get(), "Cache-Control", "no-store");
    return reply;
}

Reply Command(ViewerSession& session, const Incoming& in) {
    return JsonReply(
        {{"command", session.command(ParseDownloadRequest(in.body, session.limits()))}});
}

Reply Planes(ViewerSession& session, const Incoming& in) {
    const PlanesRequest request = ParsePlanesRequest(in.body, session.limits());
    std::shared_ptr<const ReplyHold> hold =
        HoldGridReply(request.grid, (request.image ? 4 : 0) + (request.ids ? 4 : 0) +
                                        (request.matte ? 4 : 0) + (request.matteAlpha ? 1 : 0));
    if (!hold) {
        return ServerBusy();
    }
    SampledPlanes out = session.planes(request);
    nlohmann::json planes = nlohmann::json::object();
    for (const auto& [name, offset] : out.planes) {
        planes[name] = offset;
    }
    const nlohmann::json header = {{"frame", request.frame},
                                   {"width", out.width},
                                   {"height", out.height},
                                   {"layerWidth", out.layerWidth},
                                   {"layerHeight", out.layerHeight},
                                   {"planes", planes},
                                   {"error", out.error},
                                   {"matteGeneration", out.matteGeneration}};
    return BinaryReply(header,
                       std::make_shared<const std::vector<unsigned char>>(std::move(out.bytes)),
                       std::move(hold));
}

Reply Hover(ViewerSession& session, const Incoming& in) {
    return JsonReply(session.hover(ParseHoverRequest(in.body, session.limits())));
}

Reply Names(ViewerSession& session, const Incoming& in) {
    return JsonReply(session.names(ParseNamesRequest(in.body, session.limits())));
}

Reply Select(ViewerSession& session, const Incoming& in) {
    return JsonReply(session.select(ParseSelectRequest(in.body, session.limits())));
}

Reply Selection(ViewerSession& session, const Incoming& in) {
    return JsonReply(session.selection(ParseSelectionRequest(in.body, session.limits()).frame));
}

Reply Stop(ViewerSession& session, const Incoming&) {
    session.stopRender();
    return JsonReply(session.progress());
}

// Every path the viewer answers, the one method each takes, and its answer. The checks before
// routing read this table too: a path or method that is not here is refused before any answer
// runs. A new route is one entry.
constexpr Route Routes[] = {
    {"/api/session", "GET", Session},      // the layer, the sequence, the controls as declared
    {"/api/progress", "GET", Progress},    // the render in flight
    {"/api/render", "POST", Render},       // a frame (or the matte on a view's grid)
    {"/api/click", "POST", Click},         // a click in a window: the info panel, ID Selection
    {"/api/download", "POST", Download},   // the matte as PNG or EXR
    {"/api/command", "POST", Command},     // the render command line that writes that download
    {"/api/planes", "POST", Planes},       // the layer, its IDs, the last matte on a view's grid
    {"/api/hover", "POST", Hover},         // the layer pixel under the pointer, its IDs and names
    {"/api/names", "POST", Names},         // every ID of a kind, its name and pixel count
    {"/api/select", "POST", Select},       // the set renders, clicks and downloads take
    {"/api/selection", "POST", Selection}, // what is chosen, and its numbers in a frame
    {"/api/stop", "POST", Stop},           // stops the render in flight
};
// And each file of the page (page_assets.h: "/", "/viewer.js", ... as built from viewer/page) is a
// route of its own: GET, from memory. A file added to the page needs no entry above.
constexpr Route PageFile = {"", "GET", Asset};

} // namespace

const Route* FindRoute(std::string_view path) {
    for (const Route& r : Routes) {
        if (r.path == path) {
            return &r;
        }
    }
    return FindPageAsset(std::string(path)) != nullptr ? &PageFile : nullptr;
}

} // namespace zarnith_host::viewer
