// The two-command render protocol: at pre-render the effect checks out the input it needs and
// declares the rectangle it will produce; at render it checks out pixels, the output buffer and
// parameter values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_types.h"
#include "world.h"

extern "C" {

// What the host asks the effect to produce.
struct RenderRequest {
    HostRect rect;        // the part of the output the host needs, at the current downsampling
    int32_t field;        // the host's: interlaced field, 0 for frames
    uint32_t channelMask; // the host's: components wanted
    uint8_t preserveRgbOfZeroAlpha; // the host's
    uint8_t reserved[3];
    int32_t reserved2[4];
};

// Filled by checkoutLayer.
struct CheckoutResult {
    HostRect resultRect;    // the part of the layer that will be delivered
    HostRect maxResultRect; // the most it could deliver
    uint8_t resultFlag;     // the host's: non-zero when the layer is not empty
    uint8_t reserved[3];
    int32_t reserved2;
};

// Filled by the effect at pre-render.
struct PreRenderOutput {
    HostRect resultRect;    // what the effect will produce
    HostRect maxResultRect; // the most it could produce
    uint8_t resultFlag;     // forwarded from the input check-out
    uint8_t reserved;
    uint16_t outputFlags; // PreRenderFlag* bits
};

inline constexpr uint16_t PreRenderFlagReturnsExtraPixels = 0x1;

struct PreRenderCallbacks {
    // Checks out layer parameter `paramIndex` over `request` under `checkoutId`; its pixels are
    // delivered at render by checkoutLayerPixels with the same id.
    HostErr (*checkoutLayer)(HostEffectRef effectRef, int32_t paramIndex, int32_t checkoutId,
                             const RenderRequest* request, int32_t time, int32_t timeStep,
                             uint32_t timeScale, CheckoutResult* result);
};

struct PreRenderExtra {
    const RenderRequest* request;
    PreRenderOutput* preRenderOutput;
    const PreRenderCallbacks* callbacks;
};

struct RenderCallbacks {
    // The pixels of a pre-render check-out; *world may be null when the layer is empty.
    HostErr (*checkoutLayerPixels)(HostEffectRef effectRef, int32_t checkoutId,
                                   EffectWorld** world);
    // Gives the pixels back early; the host also reclaims them after the command.
    HostErr (*checkinLayerPixels)(HostEffectRef effectRef, int32_t checkoutId);
    // The buffer to render into, sized as the pre-render's result rectangle.
    HostErr (*checkoutOutput)(HostEffectRef effectRef, EffectWorld** world);
};

struct RenderExtra {
    const void* hostRenderContext; // the host's
    const RenderCallbacks* callbacks;
};

} // extern "C"

static_assert(offsetof(PreRenderOutput, resultRect) == 0);
static_assert(offsetof(PreRenderOutput, maxResultRect) == 16);
static_assert(offsetof(PreRenderOutput, resultFlag) == 32);
static_assert(offsetof(PreRenderOutput, outputFlags) == 34);
static_assert(offsetof(RenderRequest, rect) == 0);
static_assert(offsetof(RenderCallbacks, checkoutOutput) == 2 * sizeof(void*));
static_assert(offsetof(RenderExtra, callbacks) == sizeof(void*));
