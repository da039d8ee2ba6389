/*
 * Does the work behind the host's rendering callbacks: fills, copies, feathering, temporary worlds
 * and the check-outs of a smart render. A callback first enters its name in the fault plan, and an
 * error from there ends the call before its arguments are checked or anything is recorded. After
 * that the check-outs, feather calls and world counts are logged in public members until reset
 * clears them. The input and output pointers must be set before the effect checks out pixels,
 * since the check-outs simply hand them on.
 */
#include "refhost/render_service.h"

#include <algorithm>
#include <utility>

#include "refhost/feather_filter.h"
#include "refhost/world_ops.h"

namespace refhost {
namespace {

// The whole layer at the host's current downsampling; empty when it cannot be rendered.
HostRect LayerBounds(const HostInput& in) {
    // DownsampledSize answers -1 for an unusable factor; raising that to 0 makes the rectangle
    // empty instead of inverted.
    return {0, 0, std::max(DownsampledSize(in.layerWidth, in.downsampleX), 0),
            std::max(DownsampledSize(in.layerHeight, in.downsampleY), 0)};
}

} // namespace

HostRect Intersect(const HostRect& a, const HostRect& b) {
    HostRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    // Rectangles that merely touch count as empty too. Spans 0 to 10 and 20 to 30 give left 20 and
    // right 10, and the result becomes all zeros so that callers need not handle inverted edges.
    if (r.right <= r.left || r.bottom <= r.top) {
        return {0, 0, 0, 0};
    }
    return r;
}

int32_t DownsampledSize(int32_t size, HostRational factor) {
    if (factor.den == 0 || factor.num < 0) {
        return -1;
    }
    // A negative size counts as 0. For size 7 at 1/2, n is 7 and (7 + 2 - 1) / 2 gives 4, so a
    // partly covered last pixel is kept.
    const int64_t n = int64_t(std::max(size, 0)) * factor.num;
    const int64_t s = (n + int64_t(factor.den) - 1) / int64_t(factor.den);
    // A factor above 1 can push the size past 32 bits; it is capped before the narrowing cast.
    return int32_t(std::min<int64_t>(s, INT32_MAX));
}

// ---- HostUtilities ----

HostErr RenderService::fill(const Pixel8* colour, const HostRect* rect, EffectWorld* world) {
    if (const HostErr e = faults_.enter("fill")) {
        return e;
    }
    if (rect == nullptr || world == nullptr) {
        return HostErrBadCallbackParam;
    }
    return FillWorld(*world, colour, *rect);
}

HostErr RenderService::copy(EffectWorld* src, EffectWorld* dst, const HostRect* srcRect,
                            const HostRect* dstRect) {
    if (const HostErr e = faults_.enter("copy")) {
        return e;
    }
    if (src == nullptr || dst == nullptr || srcRect == nullptr || dstRect == nullptr) {
        return HostErrBadCallbackParam;
    }
    return CopyWorld(*src, *dst, *srcRect, *dstRect);
}

HostErr RenderService::featherAlpha(const HostInput& in, double radius,
                                    const FeatherProgress* progress, int32_t mode,
                                    EffectWorld* world) {
    if (const HostErr e = faults_.enter("featherCallback")) {
        return e;
    }
    // The call is logged with its result even when its arguments are refused, so the log also
    // shows wrong calls; a missing progress record is logged as a zeroed one.
    FeatherCall call;
    call.radius = radius;
    call.mode = mode;
    call.world = world;
    if (progress != nullptr) {
        call.progress = *progress;
    }
    if (progress == nullptr || world == nullptr || mode != FeatherModeAlpha) {
        call.result = HostErrBadCallbackParam;
    } else {
        call.result = FeatherAlpha(*world, radius, progress->progressDone, progress->progressEnd,
                                   [&in](int32_t current, int32_t total) {
                                       // Progress goes through the effect's own HostInput
                                       // callback, with the effect reference that the callback
                                       // expects.
                                       return in.progress(in.effectRef, current, total);
                                   });
    }
    featherCalls.push_back(call);
    return call.result;
}

HostErr RenderService::callbackAddress(uint32_t callbackId, HostAnyCallback feather,
                                       HostAnyCallback* callback) {
    if (const HostErr e = faults_.enter("getCallbackAddr")) {
        return e;
    }
    if (callback == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (callbackId != CallbackIdFeather) {
        return HostErrInvalidCallback;
    }
    *callback = feather;
    return ErrNone;
}

// ---- "PF World Suite" version 2 ----

HostErr RenderService::newWorld(int32_t width, int32_t height, uint32_t pixelFormat,
                                EffectWorld* world) {
    if (const HostErr e = faults_.enter("NewWorld")) {
        return e;
    }
    // A depth of 0 stands for a pixel format that is not supported.
    const int32_t depth = DepthOfPixelFormat(pixelFormat);
    if (world == nullptr || depth == 0 || width < 0 || height < 0) {
        return HostErrBadCallbackParam;
    }
    Image image(width, height, depth);
    // Set before the record is copied out, so that the effect's copy carries the format as well.
    image.world()->pixelFormat = pixelFormat;
    *world = *image.world();
    // The effect's record points at this image's pixels, and disposeWorld finds the image by that
    // address. Moving an Image, here or when the vector grows or closes a gap, must therefore
    // leave the pixels where they are.
    newWorlds_.push_back(std::move(image));
    ++worldsAllocated;
    return ErrNone;
}

HostErr RenderService::disposeWorld(EffectWorld* world) {
    if (const HostErr e = faults_.enter("DisposeWorld")) {
        return e;
    }
    // Worlds are matched by pixel address because the effect holds its own copy of the record.
    // Clearing that record after disposal makes a second disposal through it find nothing and
    // return an error.
    const auto it = std::find_if(newWorlds_.begin(), newWorlds_.end(), [&](const Image& image) {
        return world != nullptr && world->data != nullptr && image.world()->data == world->data;
    });
    if (it == newWorlds_.end()) {
        return HostErrBadCallbackParam;
    }
    newWorlds_.erase(it);
    *world = EffectWorld{};
    ++worldsDisposed;
    return ErrNone;
}

HostErr RenderService::pixelFormat(FaultPlan* faults, const EffectWorld* world,
                                   uint32_t* pixelFormat) {
    // The function is static and has no faults_ of its own, so the plan is optional here.
    if (faults != nullptr) {
        if (const HostErr e = faults->enter("GetPixelFormat")) {
            return e;
        }
    }
    if (world == nullptr || pixelFormat == nullptr) {
        return HostErrBadCallbackParam;
    }
    *pixelFormat = world->pixelFormat;
    return ErrNone;
}

// ---- Render check-outs ----

HostErr RenderService::checkoutLayer(const HostInput& in, int32_t paramIndex, int32_t checkoutId,
                                     const RenderRequest* request, int32_t time, int32_t timeStep,
                                     uint32_t timeScale, CheckoutResult* result) {
    if (const HostErr e = faults_.enter("checkoutLayer")) {
        return e;
    }
    if (request == nullptr || result == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (paramIndex != 0) {
        return HostErrInvalidIndex; // the effect has one layer parameter, its input
    }
    layerCheckouts.push_back(
        LayerCheckout{paramIndex, checkoutId, *request, time, timeStep, timeScale});
    // A 100 x 50 layer at 1/2 has bounds 0, 0, 50, 25; a request of 40, 10, 80, 40 then yields 40,
    // 10, 50, 25.
    const HostRect bounds = LayerBounds(in);
    result->resultRect = Intersect(request->rect, bounds);
    result->maxResultRect = bounds;
    // Testing the width is enough, because Intersect zeroes all four edges of an empty overlap.
    result->resultFlag = result->resultRect.right > result->resultRect.left ? 1 : 0;
    return ErrNone;
}

HostErr RenderService::checkoutLayerPixels(int32_t checkoutId, EffectWorld** world) {
    if (const HostErr e = faults_.enter("checkoutLayerPixels")) {
        return e;
    }
    if (world == nullptr) {
        return HostErrBadCallbackParam;
    }
    // Counted before the id is checked, so a check-out with a wrong id is included.
    ++pixelCheckouts;
    if (checkoutId != 0) {
        *world = nullptr;
        return HostErrInvalidIndex;
    }
    *world = input;
    return ErrNone;
}

HostErr RenderService::checkinLayerPixels() {
    return faults_.enter("checkinLayerPixels");
}

HostErr RenderService::checkoutOutput(EffectWorld** world) {
    if (const HostErr e = faults_.enter("checkoutOutput")) {
        return e;
    }
    if (world == nullptr) {
        return HostErrBadCallbackParam;
    }
    ++outputCheckouts;
    *world = output;
    // Unlike a null input, which is delivered with ErrNone as an empty layer, a null output is an
    // error.
    return output != nullptr ? ErrNone : HostErrBadCallbackParam;
}

// Leaves newWorlds_, input and output alone, so a world made before the reset can still be
// disposed after it.
void RenderService::reset() {
    layerCheckouts.clear();
    pixelCheckouts = 0;
    outputCheckouts = 0;
    featherCalls.clear();
    worldsAllocated = 0;
    worldsDisposed = 0;
}

} // namespace refhost
