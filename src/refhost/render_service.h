// Rendering services: image buffers and "PF World Suite", fill and copy, the feathering filter,
// and the check-outs of the two render commands.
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
#include "refhost/image.h"

namespace refhost {

class Host;
struct Channel;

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
    explicit RenderService(Host& host);
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    // Installs fill, copy, getCallbackAddr and "PF World Suite" version 2 into the host's records.
    void wire();

    // Renders one frame of `layer` (full resolution, any depth) as a host does: pre-render, then
    // render, with the control values stored in host.params and the channels in host.channels.
    // Sets HostInput's layer size, downsampling, source origin and time from the settings. When
    // downsampling, the layer and the channels are resampled (nearest sample) to the downsampled
    // size for this frame; host.channels holds the full-resolution channels again afterwards.
    // `output` is allocated at the pre-render's result rectangle and settings.depth (reused when it
    // already has that size and depth). Returns the first failing command's code;
    // HostErrBadCallbackParam without sending anything when the settings cannot make a frame (depth
    // not 8/16/32, a zero denominator or a negative numerator).
    HostErr renderFrame(const Image& layer, const FrameSettings& settings, Image& output);

    // The two commands on their own, for a caller that sets up the records itself.
    // CmdSmartPreRender with `request`; the effect's answer lands in `result`.
    HostErr preRender(const RenderRequest& request, PreRenderOutput& result);
    // CmdSmartRender: checkoutLayerPixels delivers `input` for check-out 0 (null: an empty
    // layer), checkoutOutput delivers `output`.
    HostErr render();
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

    // The records handed to the effect; a test may replace any callback.
    PreRenderCallbacks preRenderCallbacks{};
    RenderCallbacks renderCallbacks{};
    WorldSuite2 worldSuite{};

private:
    // fill, copy and getCallbackAddr (with the feathering filter it hands out), "PF World Suite"
    // version 2, and the render check-outs.
    static HostErr fill(HostEffectRef ref, const Pixel8* colour, const HostRect* rect,
                        EffectWorld* world);
    static HostErr copy(HostEffectRef ref, EffectWorld* src, EffectWorld* dst,
                        const HostRect* srcRect, const HostRect* dstRect);
    static HostErr featherAlpha(const HostInput* in, HostOutput*, double radius,
                                const FeatherProgress* progress, int32_t mode, EffectWorld* world);
    static HostErr getCallbackAddr(HostEffectRef ref, int32_t, int32_t, uint32_t callbackId,
                                   HostAnyCallback* callback);
    static HostErr newWorld(HostEffectRef ref, int32_t width, int32_t height, uint32_t pixelFormat,
                            EffectWorld* world);
    static HostErr disposeWorld(HostEffectRef ref, EffectWorld* world);
    static HostErr getPixelFormat(const EffectWorld* world, uint32_t* pixelFormat);
    static HostErr checkoutLayer(HostEffectRef ref, int32_t paramIndex, int32_t checkoutId,
                                 const RenderRequest* request, int32_t time, int32_t timeStep,
                                 uint32_t timeScale, CheckoutResult* result);
    static HostErr checkoutLayerPixels(HostEffectRef ref, int32_t checkoutId, EffectWorld** world);
    static HostErr checkinLayerPixels(HostEffectRef ref, int32_t);
    static HostErr checkoutOutput(HostEffectRef ref, EffectWorld** world);
    static const WorldSuite2 WorldSuiteTable;
    static const PreRenderCallbacks PreRenderCallbacksTable;
    static const RenderCallbacks RenderCallbacksTable;

    Host& host_;
    std::vector<Image> newWorlds_; // buffers made by NewWorld, disposed by DisposeWorld
};

} // namespace refhost
