// Whether a frame's alpha leaves nothing of a selection: a test image or a render whose alpha is
// 0 wherever the selection has coverage gives an empty matte, which one note explains.
#pragma once

#include <cstdint>

#include "refhost/channel_store.h"
#include "refhost/image.h"

namespace zarnith_host {

// True when some pixel of `ids` (the ID channel served to the effect, 8 or 16 bits a value)
// carries `id` and every such pixel of `colour` (straight, 32-bit) has alpha 0 (or less, or no
// number); false when one of them has alpha, or none carries `id`.
bool AlphaIsZeroUnderSelection(const refhost::Channel& ids, uint32_t id,
                               const refhost::Image& colour);

} // namespace zarnith_host
