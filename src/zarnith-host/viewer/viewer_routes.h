// What the viewer answers: one table of routes, each a path, the one method it takes and the
// function that answers it (viewer_routes.cpp). The server's checks before routing and its dispatch
// both read it, so a path or method that is not in it is refused before any answer runs. A new
// route is one entry in the table and the function it names. The page's own files (page_assets.h,
// as built from viewer/page) are GET routes too, found by their paths: a file added to the page
// needs no entry.
#pragma once

#include <string>
#include <string_view>

#include "zarnith-host/viewer/viewer_replies.h"

namespace zarnith_host::viewer {

class ViewerSession;

// A request as a route sees it, once it passed the checks: its path and its whole body.
struct Incoming {
    std::string_view path;
    const std::string& body;
};

struct Route {
    std::string_view path;
    std::string_view method; // "GET" or "POST"
    // Throws BadRequest (answered 400) for a body that fails its checks.
    Reply (*answer)(ViewerSession&, const Incoming&);
};

// The route at `path` (compared as sent), or null.
const Route* FindRoute(std::string_view path);

} // namespace zarnith_host::viewer
