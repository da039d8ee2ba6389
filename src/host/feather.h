// The host's feathering filter, delivered by HostUtilities::getCallbackAddr for CallbackIdFeather.
#pragma once

#include <cstdint>

#include "effect_records.h"
#include "world.h"

// Mode argument of the feathering filter: soften the alpha component only.
inline constexpr int32_t FeatherModeAlpha = 97;

extern "C" {

// Progress range of one feathering call: the filter reports values from progressDone up to
// progressEnd through HostInput::progress, with total progressEnd.
struct FeatherProgress {
    int32_t progressDone;
    int32_t reserved1; // the host's
    int32_t progressEnd;
    int32_t reserved2; // the host's
};

// Softens the alpha of `world` in place by `radius` pixels.
typedef HostErr (*FeatherCallback)(const HostInput* in, HostOutput* out, double radius,
                                   const FeatherProgress* progress, int32_t mode,
                                   EffectWorld* world);

} // extern "C"

static_assert(sizeof(FeatherProgress) == 16);
