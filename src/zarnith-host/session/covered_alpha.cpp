/*
 * Scans an ID channel and a colour image side by side over the area they share, and stops at the
 * first selected pixel that has alpha. The public function chooses the element type from the
 * channel's data type, so that IDs are compared at their stored width.
 */
#include "zarnith-host/session/covered_alpha.h"

namespace zarnith_host {
namespace {

// Over the rows: whether some pixel carries `id`, and whether one of those has alpha.
template <typename T>
bool ZeroUnder(const refhost::Channel& ids, T id, const refhost::Image& colour) {
    bool carried = false;
    for (int32_t y = 0; y < ids.height && y < colour.height(); ++y) {
        const T* row =
            reinterpret_cast<const T*>(ids.bytes.data() + size_t(y) * size_t(ids.rowBytes));
        const PixelF32* pixels = colour.pixels<PixelF32>(y);
        const int32_t width = ids.width < colour.width() ? ids.width : colour.width();
        for (int32_t x = 0; x < width; ++x) {
            if (row[x] == id) {
                if (pixels[x].alpha > 0.0f) {
                    return false;
                }
                carried = true;
            }
        }
    }
    return carried;
}

} // namespace

bool AlphaIsZeroUnderSelection(const refhost::Channel& ids, uint32_t id,
                               const refhost::Image& colour) {
    if (colour.depth() != 32) {
        return false;
    }
    if (ids.dataType == DataTypeU8) {
        // The range test comes before the cast: ID 256 cast to 8 bits would become 0 and match
        // pixels of ID 0.
        return id <= 0xFF && ZeroUnder<uint8_t>(ids, uint8_t(id), colour);
    }
    if (ids.dataType == DataTypeU16) {
        return id <= 0xFFFF && ZeroUnder<uint16_t>(ids, uint16_t(id), colour);
    }
    return false;
}

} // namespace zarnith_host
