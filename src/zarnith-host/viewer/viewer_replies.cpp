/*
 * Builds the viewer's HTTP replies on libmicrohttpd. Short bodies go through FromBytes, which has
 * the library copy them; frames and planes go through BinaryReply, which hands over shared pixels
 * that ReadFrameBytes copies out piece by piece as the library asks. The response owns that state
 * together with its ReplyHold, so pixels and budget are let go when the library frees the
 * response.
 */
#include "zarnith-host/viewer/viewer_replies.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "zarnith-host/viewer/reply_budget.h"
#include "zarnith-host/viewer/viewer_session.h"

namespace zarnith_host::viewer {
namespace {

using nlohmann::json;

Response FromBytes(std::string_view bytes, const char* contentType) {
    // Copying lets callers pass temporaries, as Refusal and JsonReply do. The const_cast is there
    // because the library's parameter is a plain void pointer.
    Response r(MHD_create_response_from_buffer(bytes.size(), const_cast<char*>(bytes.data()),
                                               MHD_RESPMEM_MUST_COPY));
    if (r == nullptr) {
        throw std::bad_alloc();
    }
    MHD_add_response_header(r.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    return r;
}

std::string JsonText(const json& body) {
    // Invalid UTF-8, which an error text or a file name may hold, is replaced instead of making
    // dump throw.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What one binary reply needs until it is sent: the length and JSON in head, then the pixels,
// which may be null. Nothing reads hold; it is kept for its destructor.
struct FrameBytes {
    std::string head;
    std::shared_ptr<const std::vector<unsigned char>> pixels;
    std::shared_ptr<const ReplyHold> hold;
};

// Treats head and pixels as one stream and fills buf from position pos. With a head of 100 bytes
// and 400 bytes of pixels, pos 90 and max 50 copy 10 bytes of head, then 40 of pixels.
ssize_t ReadFrameBytes(void* cls, uint64_t pos, char* buf, size_t max) {
    const auto& f = *static_cast<const FrameBytes*>(cls);
    const size_t pixelBytes = f.pixels ? f.pixels->size() : 0;
    const size_t total = f.head.size() + pixelBytes;
    if (pos >= total) {
        return MHD_CONTENT_READER_END_OF_STREAM;
    }
    size_t at = size_t(pos);
    size_t n = 0;
    if (at < f.head.size()) {
        n = std::min(max, f.head.size() - at);
        std::memcpy(buf, f.head.data() + at, n);
        at += n;
    }
    // Null pixels don't get here, since total is then the head's size and at has reached it.
    if (n < max && at < total) {
        const size_t m = std::min(max - n, total - at);
        std::memcpy(buf + n, f.pixels->data() + (at - f.head.size()), m);
        n += m;
    }
    return ssize_t(n);
}

} // namespace

Reply BytesReply(std::string_view bytes, const char* contentType) {
    return {MHD_HTTP_OK, FromBytes(bytes, contentType)};
}

Reply ServerBusy() {
    Reply reply = Refusal(MHD_HTTP_SERVICE_UNAVAILABLE,
                          "the viewer is sending as many large replies as it may hold: ask again");
    MHD_add_response_header(reply.response.get(), MHD_HTTP_HEADER_RETRY_AFTER, "1");
    return reply;
}

Reply Refusal(unsigned status, const std::string& why) {
    Reply reply{status, FromBytes(why + "\n", "text/plain; charset=utf-8")};
    MHD_add_response_header(reply.response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    return reply;
}

Reply JsonReply(const json& body) {
    Reply reply{MHD_HTTP_OK, FromBytes(JsonText(body), "application/json")};
    // Keeps caches from answering a later request with an old state.
    MHD_add_response_header(reply.response.get(), "Cache-Control", "no-store");
    return reply;
}

Reply FrameReply(const RenderedFrame& frame, std::shared_ptr<const ReplyHold> hold) {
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
        {"chosen", frame.chosen},
        {"selectionGeneration", frame.selectionGeneration},
    };
    // The pixels are shared and not copied, so the frame's buffer must stay unchanged while the
    // reply is being sent.
    return BinaryReply(header, frame.pixels, std::move(hold));
}

Reply BinaryReply(const json& header, std::shared_ptr<const std::vector<unsigned char>> pixels,
                  std::shared_ptr<const ReplyHold> hold) {
    auto bytes = std::make_unique<FrameBytes>();
    const std::string text = JsonText(header);
    const uint32_t size = uint32_t(text.size());
    // The header's length goes first, low byte first, so the reader knows where the pixels begin:
    // 300 is sent as 2C 01 00 00.
    bytes->head = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    bytes->head += text;
    bytes->pixels = std::move(pixels);
    bytes->hold = std::move(hold);
    const uint64_t total = bytes->head.size() + (bytes->pixels ? bytes->pixels->size() : 0);
    // The total is given up front, so the library knows the body's length; it reads in blocks of
    // 256 KiB.
    Response r(
        MHD_create_response_from_callback(total, 256 * 1024, ReadFrameBytes, bytes.get(),
                                          [](void* cls) { delete static_cast<FrameBytes*>(cls); }));
    // On failure bytes still owns everything, so the throw frees the buffers and gives the hold
    // back.
    if (r == nullptr) {
        throw std::bad_alloc();
    }
    bytes.release(); // the response owns it now
    MHD_add_response_header(r.get(), MHD_HTTP_HEADER_CONTENT_TYPE, "application/octet-stream");
    MHD_add_response_header(r.get(), "Cache-Control", "no-store");
    return {MHD_HTTP_OK, std::move(r)};
}

} // namespace zarnith_host::viewer
