/*
 * Decides whether a page can keep the colour it holds, by comparing the new frame with the last
 * one stored, and otherwise stores the new frame under the next token.
 */
#include "zarnith-host/viewer/colour_token.h"

namespace zarnith_host::viewer {
namespace {

// Whether two RGBA buffers of one size have the same red, green and blue everywhere.
bool SameColour(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        // Differences gather without an early exit; alpha, at i + 3, is left out.
        differ |= (a[i] ^ b[i]) | (a[i + 1] ^ b[i + 1]) | (a[i + 2] ^ b[i + 2]);
    }
    return differ == 0;
}

} // namespace

ColourTokens::Sent ColourTokens::send(const std::shared_ptr<const std::vector<unsigned char>>& rgba,
                                      int32_t width, int32_t height, const std::string& display,
                                      uint64_t held) {
    // A nonzero held token equal to token_ means that last_ is set.
    if (held != 0 && held == token_ && display == display_ && width == width_ &&
        height == height_ && SameColour(*rgba, *last_)) {
        return {token_, true};
    }
    last_ = rgba;
    display_ = display;
    width_ = width;
    height_ = height;
    return {++token_, false};
}

} // namespace zarnith_host::viewer
