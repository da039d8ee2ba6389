// Rendering services: image buffers and "PF World Suite", fill and copy, the feathering filter,
// and the check-outs of the two render commands. The host's callbacks find this service through
// the effect reference and hand the work to it; the host drives the render commands themselves
// (Host::preRender, Host::smartRender, Host::renderFrame).
//
// A frame is rendered the way a host renders it: the smart pre-render command tells the host which
// part of the layer the effect needs and what it will produce; the host cuts the input from the
// layer over the checked-out rectangle, allocates the output at the result rectangle, and sends the
// smart render command, during which the effect checks out the input pixels, the output and the
// control values (those come from the host's ParamStore).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "refhost/fault_plan.h"
#include "refhost/image.h"

namespace refhost {

// How one frame is rendered.
struct FrameSettings {
    int32_t depth = 32; // bits per component of the input and output: 8, 16 or 32
    HostRational downsampleX{1, 1};
    HostRational downsampleY{1, 1};
    int32_t sourceOriginX = 0; // HostInput::sourceOriginX/Y: where the layer's pixel (0, 0) lies
    int32_t sourceOriginY = 0;
    int32_t time = 0; // HostInput::currentTime
};

// The layer's size at a downsampling: ceil(size * num / den), in exact integer arithmetic; -1 when
// the factor has a zero denominator or a negative numerator (no such frame can be rendered).
int32_t DownsampledSize(int32_t size, HostRational factor);

// The overlap of two rectangles; empty (all 0) when they do not overlap.
HostRect Intersect(const HostRect& a, const HostRect& b);

// One call of the feathering filter, as the host saw it.
struct FeatherCall {
    double radius = 0.0;
    FeatherProgress progress{};
    int32_t mode = 0;
    EffectWorld* world = nullptr;
    HostErr result = ErrNone;
};

// One call of checkoutLayer.
struct LayerCheckout {
    int32_t paramIndex = 0;
    int32_t checkoutId = 0;
    RenderRequest request{};
    int32_t time = 0, timeStep = 0;
    uint32_t timeScale = 0;
};

class RenderService {
public:
    // Every call is counted in `faults` under its callback's name, which may fail it.
    explicit RenderService(FaultPlan& faults) : faults_(faults) {}
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    // The callbacks' work. `in` is the effect's HostInput (its layer size and downsampling).
    HostErr fill(const Pixel8* colour, const HostRect* rect, EffectWorld* world);
    HostErr copy(EffectWorld* src, EffectWorld* dst, const HostRect* srcRect,
                 const HostRect* dstRect);
    // getCallbackAddr: hands out `feather` for the feathering filter's id.
    HostErr callbackAddress(uint32_t callbackId, HostAnyCallback feather,
                            HostAnyCallback* callback);
    HostErr featherAlpha(const HostInput& in, double radius, const FeatherProgress* progress,
                         int32_t mode, EffectWorld* world);
    HostErr newWorld(int32_t width, int32_t height, uint32_t pixelFormat, EffectWorld* world);
    HostErr disposeWorld(EffectWorld* world);
    // GetPixelFormat, which receives no effect reference: `faults` is the serving host's, if any.
    static HostErr pixelFormat(FaultPlan* faults, const EffectWorld* world, uint32_t* pixelFormat);
    HostErr checkoutLayer(const HostInput& in, int32_t paramIndex, int32_t checkoutId,
                          const RenderRequest* request, int32_t time, int32_t timeStep,
                          uint32_t timeScale, CheckoutResult* result);
    HostErr checkoutLayerPixels(int32_t checkoutId, EffectWorld** world);
    HostErr checkinLayerPixels();
    HostErr checkoutOutput(EffectWorld** world);

    // What CmdSmartRender's check-outs deliver: `input` for check-out 0 (null: an empty layer),
    // `output` for the output.
    EffectWorld* input = nullptr;
    EffectWorld* output = nullptr;

    // What the effect did during the commands. reset() clears it.
    std::vector<LayerCheckout> layerCheckouts;
    int pixelCheckouts = 0;  // checkoutLayerPixels calls
    int outputCheckouts = 0; // checkoutOutput calls
    std::vector<FeatherCall> featherCalls;
    int worldsAllocated = 0; // NewWorld
    int worldsDisposed = 0;  // DisposeWorld
    void reset();

    // The records handed to the effect (the host fills in its callbacks); a test may replace any
    // callback.
    PreRenderCallbacks preRenderCallbacks{};
    RenderCallbacks renderCallbacks{};
    WorldSuite2 worldSuite{};

private:
    FaultPlan& faults_;
    std::vector<Image> newWorlds_; // buffers made by NewWorld, disposed by DisposeWorld
};

} // namespace refhost
