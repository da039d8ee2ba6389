// fill and copy over image buffers, at memory speed: large buffers are shared out over up to eight
// threads, and written with non-temporal stores when larger than the last-level cache.
#pragma once

#include "host/host.h"

namespace refhost {

// Fills `rect` of `world`, clipped to it, with `colour` (8-bit components, scaled to the world's
// depth); a null colour is transparent black. HostErrBadCallbackParam for an unknown pixel format.
HostErr FillWorld(EffectWorld& world, const Pixel8* colour, const HostRect& rect);

// Copies `srcRect` of `src` to `dstRect` of `dst`. The rectangles have the same size (else
// HostErrBadCallbackParam); the pixels copied are those whose source and destination both lie in
// their buffers. Both buffers have the same depth (else HostErrBadCallbackParam); they may be the
// same buffer.
HostErr CopyWorld(const EffectWorld& src, EffectWorld& dst, const HostRect& srcRect,
                  const HostRect& dstRect);

} // namespace refhost
