// A reply the page draws without decoding an image format: the header's length (4 bytes,
// little-endian), the header (JSON), then the pixels as they are held.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace httplib {
struct Response;
}

namespace zarnith_host::viewer {

void SendBinary(httplib::Response& res, const nlohmann::json& header,
                std::shared_ptr<const std::vector<unsigned char>> pixels);

} // namespace zarnith_host::viewer
