// The output depth probe: the bit depth of an image buffer, asked of the host's world suite, and
// the two suite wrappers it uses. Their failure texts are fixed English, not from the string table.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace zarnith {

// Acquires a suite through the broker; 0, or ErrCallbackFailed with "Not able to acquire QZFX
// Suite." reported when there is no broker or it delivers no table.
HostErr QZFX_AcquireSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version,
                          const void** suite);

// Releases a suite; 0, or ErrCallbackFailed with "Not able to release QZFX Suite." when there is
// no broker.
HostErr QZFX_ReleaseSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version);

// Writes 8, 16 or 32 into *depth for the pixel format of `world`. The world suite is held for the
// one GetPixelFormat call. *depth is written only on success.
HostErr QZFX_GetEffectWorldRGBDepth(const HostInput* in, HostOutput* out, const EffectWorld* world,
                                    int32_t* depth);

} // namespace zarnith
