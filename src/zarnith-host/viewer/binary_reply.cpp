/*
 * Sends a JSON header and a pixel buffer as one reply of known length without joining them in
 * memory. The length prefix and the header text form one string, the pixels stay in the buffer
 * passed in, and a content provider serves both by byte offset as the server asks.
 */
#include "zarnith-host/viewer/binary_reply.h"

#include <algorithm>
#include <cstdint>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>

namespace zarnith_host::viewer {

void SendBinary(httplib::Response& res, const nlohmann::json& header,
                std::shared_ptr<const std::vector<unsigned char>> pixels) {
    // Shared like `pixels`: the provider runs after SendBinary has returned, and its captures keep
    // both buffers alive.
    auto text = std::make_shared<std::string>(header.dump());
    const uint32_t headerSize = uint32_t(text->size());
    // Low byte first whatever the machine's byte order: a header of 300 bytes gives 44, 1, 0, 0.
    const unsigned char prefix[4] = {uint8_t(headerSize), uint8_t(headerSize >> 8),
                                     uint8_t(headerSize >> 16), uint8_t(headerSize >> 24)};
    text->insert(0, reinterpret_cast<const char*>(prefix), 4);
    // A null buffer means a reply of the header alone.
    if (!pixels) {
        pixels = std::make_shared<const std::vector<unsigned char>>();
    }
    const size_t total = text->size() + pixels->size();
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(total, "application/octet-stream",
                             [text, pixels](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // One request may span both parts: with 100 bytes of text, offset
                                 // 90 and length 30 write 10 bytes of text, then 20 of pixels from
                                 // `at` 0.
                                 while (length > 0) {
                                     if (offset < text->size()) {
                                         const size_t n = std::min(length, text->size() - offset);
                                         sink.write(text->data() + offset, n);
                                         offset += n;
                                         length -= n;
                                     } else {
                                         const size_t at = offset - text->size();
                                         const size_t n = std::min(length, pixels->size() - at);
                                         sink.write(
                                             reinterpret_cast<const char*>(pixels->data() + at), n);
                                         offset += n;
                                         length -= n;
                                     }
                                 }
                                 return true;
                             });
}

} // namespace zarnith_host::viewer
