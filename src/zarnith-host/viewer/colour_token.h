// The token that names the colour of the last frame the viewer sent whole: a page that holds it
// gets only the matte's alpha plane when a newer frame has the same red, green and blue in every
// pixel (a matte changes alpha alone), a quarter of the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarnith_host::viewer {

class ColourTokens {
public:
    struct Sent {
        uint64_t token = 0;     // names this frame's colour for later requests
        bool alphaOnly = false; // the page's colour stands: send the alpha plane alone
    };
    // For a whole frame `rgba` (straight RGBA, 8 bits) of `width` x `height` through the display
    // transform `display`, to a page holding colour `held` (0: none): the held token where the
    // colour is the same, else a new token that this frame's colour now has.
    Sent send(const std::shared_ptr<const std::vector<unsigned char>>& rgba, int32_t width,
              int32_t height, const std::string& display, uint64_t held);

private:
    std::shared_ptr<const std::vector<unsigned char>> last_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::string display_; // the transform the last whole frame's colour went through
    uint64_t token_ = 0;
};

} // namespace zarnith_host::viewer
