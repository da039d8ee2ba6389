/*
 * Gathers the planes a request asks for into one byte buffer. SamplePlanes samples each on the
 * request's grid with SampleRgba8 or SampleIds and appends it, noting its name and offset, so a
 * reader finds a plane by offset and not by a fixed order. A held matte is optional: without one,
 * its plane is left out and the other planes are still made.
 */
#include "zarnith-host/viewer/view_planes.h"

#include "zarnith-host/viewer/view_grid.h"

namespace zarnith_host::viewer {

std::vector<unsigned char> AlphaPlane(const std::vector<unsigned char>& rgba) {
    std::vector<unsigned char> alpha(rgba.size() / 4);
    for (size_t i = 0; i < alpha.size(); ++i) {
        alpha[i] = rgba[4 * i + 3];
    }
    return alpha;
}

SampledPlanes SamplePlanes(const FrameReadout& frame, const std::optional<HeldMatte>& matte,
                           const PlanesRequest& request, const DisplayTransform& display) {
    SampledPlanes out;
    out.width = request.grid.width;
    out.height = request.grid.height;
    out.layerWidth = frame.layer->width();
    out.layerHeight = frame.layer->height();
    // The offset is taken before the bytes are appended, so it marks the plane's start.
    const auto add = [&out](const char* name, const unsigned char* data, size_t size) {
        out.planes.emplace_back(name, out.bytes.size());
        out.bytes.insert(out.bytes.end(), data, data + size);
    };
    // Reserved whole, so that the planes' bytes never grow by copying (twice a reply's memory).
    const size_t pixels = size_t(out.width) * size_t(out.height);
    // These terms repeat the conditions of the blocks below and must change with them. Image and
    // IDs on a 100 x 50 grid reserve 5000 * 8 = 40000 bytes.
    out.bytes.reserve(pixels * ((request.image ? 4 : 0) + (request.ids ? 4 : 0) +
                                (matte && request.matte ? 4 : 0) +
                                (matte && !request.matte && request.matteAlpha ? 1 : 0)));
    if (request.image) {
        const auto rgba = SampleRgba8(frame.layer->colour, {1, 1}, out.layerWidth, out.layerHeight,
                                      request.grid, &display);
        add("image", rgba.data(), rgba.size());
    }
    if (request.ids) {
        const auto ids = SampleIds(frame.ids(*request.ids), request.grid);
        // Copies the IDs in the machine's byte order, four bytes each.
        add("ids", reinterpret_cast<const unsigned char*>(ids.data()), ids.size() * 4);
    }
    // If both forms are asked for, the RGBA matte wins and matteAlpha isn't added.
    if ((request.matte || request.matteAlpha) && matte) {
        out.matteGeneration = matte->generation;
        // For alpha alone the display is left out, since the transformed colour would be thrown
        // away.
        const auto rgba = SampleRgba8(*matte->image, matte->factor, out.layerWidth, out.layerHeight,
                                      request.grid, request.matte ? &display : nullptr);
        if (request.matte) {
            add("matte", rgba.data(), rgba.size());
        } else {
            const auto alpha = AlphaPlane(rgba);
            add("matteAlpha", alpha.data(), alpha.size());
        }
    }
    return out;
}

} // namespace zarnith_host::viewer
