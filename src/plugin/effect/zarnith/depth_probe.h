// The output depth probe: the bit depth of an image buffer, asked of the host's world suite. Its
// failure texts are fixed English, not from the string table.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace zarnith {

// Bits per component of an image buffer; the values are the bit counts.
enum class OutputDepth : int32_t {
    Bits8 = 8,
    Bits16 = 16,
    Bits32 = 32,
};

// Writes 8, 16 or 32 into *depth for the pixel format of `world`. The world suite is held for the
// one GetPixelFormat call. *depth is written only on success.
HostErr QZFX_GetEffectWorldRGBDepth(const HostInput* in, HostOutput* out, const EffectWorld* world,
                                    OutputDepth* depth);

} // namespace zarnith
