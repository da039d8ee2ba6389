// The viewer's replies as its server library sends them: a status and a response, made from text,
// JSON or a rendered frame. Every reply built here can be sent as it is.
#pragma once

#include <memory>
#include <microhttpd.h>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zarnith_host::viewer {

struct RenderedFrame;
class ReplyHold;

struct ResponseDeleter {
    void operator()(MHD_Response* r) const { MHD_destroy_response(r); }
};
using Response = std::unique_ptr<MHD_Response, ResponseDeleter>;

struct Reply {
    unsigned status = MHD_HTTP_OK;
    Response response; // null: no reply (yet)
};

// `bytes` (copied) as `contentType`, status 200. Throws std::bad_alloc.
Reply BytesReply(std::string_view bytes, const char* contentType);
// 503 with Retry-After: 1, one line saying the server holds as many replies as it may
// (reply_budget.h): the client asks again.
Reply ServerBusy();
// One line of text, `why`, with `status`. A refusal closes its connection: what else the client may
// send of the request is never read as a request of its own.
Reply Refusal(unsigned status, const std::string& why);
// JSON, never cached, with every byte that is not UTF-8 (a file's name may be Latin-1) replaced by
// U+FFFD.
Reply JsonReply(const nlohmann::json& body);
// Bytes the page draws without decoding an image format: the header's length (4 bytes,
// little-endian), the header (JSON), then the bytes, sent from their own buffer, not copied. `hold`
// (reply_budget.h), when given, is kept until the reply is sent or dropped.
Reply BinaryReply(const nlohmann::json& header,
                  std::shared_ptr<const std::vector<unsigned char>> bytes,
                  std::shared_ptr<const ReplyHold> hold = nullptr);
// A frame as the page draws it, as a BinaryReply: its header, then its pixels.
Reply FrameReply(const RenderedFrame& frame, std::shared_ptr<const ReplyHold> hold = nullptr);

} // namespace zarnith_host::viewer
