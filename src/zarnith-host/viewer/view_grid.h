// What a view shows, as a grid of screen (device) pixels over the layer: the page asks for the
// layer, its IDs and the matte sampled on this grid, so that what travels and what the page
// composes is what the screen shows, whatever the layer's size.
//
// Grid pixel (i, j) shows layer pixel (floor(x + (i + 0.5) * step), floor(y + (j + 0.5) *
// step)): the nearest pixel, as the page draws an image scaled without smoothing. A grid pixel
// outside the layer samples nothing (transparent, ID NoId).
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_types.h"
#include "refhost/channel_store.h"
#include "refhost/image.h"
#include "zarnith-host/viewer/display_transform.h"

namespace zarnith_host::viewer {

struct ViewGrid {
    double x = 0.0;    // layer pixel at the grid's left edge
    double y = 0.0;    // layer pixel at the grid's top edge
    double step = 1.0; // layer pixels per grid pixel
    int32_t width = 0; // grid pixels
    int32_t height = 0;
};

// A grid no screen exceeds: 8192 pixels a side, 2^25 pixels in all (a 5K screen at 2x is 2^24).
inline constexpr int32_t MaxGridSide = 8192;
inline constexpr int64_t MaxGridPixels = int64_t(1) << 25;
// The ID of a grid pixel outside the layer, or of a layer without the channel.
inline constexpr uint32_t NoId = 0xFFFFFFFFu;

// For each grid column (or row) from `origin` over a layer `layerSize` pixels long, the pixel
// it samples of a world `worldSize` pixels long, one layer pixel being `scale` world pixels (a
// preview's downsampling); -1 outside the layer.
std::vector<int32_t> GridSamples(double origin, double step, int32_t count, int32_t layerSize,
                                 double scale, int32_t worldSize);

// The world's pixels on the grid as straight 8-bit RGBA, a float world's colour through `display`
// (none: rounded as the 8-bit PNG writer rounds, as alpha always is), the world being the layer
// (`layerWidth` x `layerHeight`) scaled by `factor`.
std::vector<unsigned char> SampleRgba8(const refhost::Image& world, HostRational factor,
                                       int32_t layerWidth, int32_t layerHeight,
                                       const ViewGrid& grid, const DisplayTransform* display);
// A channel's values on the grid as whole numbers (NoId outside it, or for no channel).
std::vector<uint32_t> SampleIds(const refhost::Channel* ids, const ViewGrid& grid);

} // namespace zarnith_host::viewer
