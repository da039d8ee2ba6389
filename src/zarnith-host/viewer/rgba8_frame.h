// A rendered world as the page's canvas takes it: straight RGBA, 8 bits per component, row by row
// without padding. Values are scaled and rounded as the 8-bit PNG writer does (floats clamped to
// 0..1), so that the page shows the pixels `render` writes.
#pragma once

#include <vector>

#include "refhost/image.h"

namespace zarnith_host::viewer {

std::vector<unsigned char> ToRgba8(const refhost::Image& world);

} // namespace zarnith_host::viewer
