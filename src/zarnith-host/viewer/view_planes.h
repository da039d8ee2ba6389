// The planes a view shows besides a new matte, sampled on its grid without a render (view_grid.h):
// the layer's colour, the IDs of a kind, the last matte of the frame (RGBA, or its alpha alone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zarnith-host/viewer/display_transform.h"
#include "zarnith-host/viewer/readout_store.h"
#include "zarnith-host/viewer/viewer_requests.h"

namespace zarnith_host::viewer {

// The planes one after another in `bytes`, each named with its offset: "image" and "matte" RGBA,
// "matteAlpha" one byte a pixel, "ids" a little-endian 32-bit ID a pixel.
struct SampledPlanes {
    std::string error;
    std::vector<std::pair<std::string, size_t>> planes; // name, offset
    std::vector<unsigned char> bytes;
    int32_t width = 0;
    int32_t height = 0;
    int32_t layerWidth = 0; // of the frame
    int32_t layerHeight = 0;
    uint64_t matteGeneration = 0; // the render the matte plane came from (0: none held)
};

// The colour planes ("image", "matte") through `display`; alpha, IDs as they are.
SampledPlanes SamplePlanes(const FrameReadout& frame, const std::optional<HeldMatte>& matte,
                           const PlanesRequest& request, const DisplayTransform& display);

// The alpha of straight RGBA bytes, one byte a pixel.
std::vector<unsigned char> AlphaPlane(const std::vector<unsigned char>& rgba);

} // namespace zarnith_host::viewer
