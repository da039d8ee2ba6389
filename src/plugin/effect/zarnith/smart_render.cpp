#include "zarnith/smart_render.h"

#include "zarnith/downsample.h"
#include "zarnith/param_index.h"
#include "zarnith/render_core.h"

namespace zarnith {
namespace {

// size x factor, each step in single precision, truncated toward zero (saturating: downsample.h).
int32_t Downsampled(int32_t size, HostRational factor) {
    return SaturatingTruncate(DownsampleFactor<float>(factor) * float(size));
}

} // namespace

HostErr SmartPreRender(HostInput* in, PreRenderExtra* extra) {
    // The whole layer at the current downsampling, whatever part the host asked for.
    const HostRect full{0, 0, Downsampled(in->layerWidth, in->downsampleX),
                        Downsampled(in->layerHeight, in->downsampleY)};
    RenderRequest request = *extra->request;
    request.rect = full;
    CheckoutResult checkout{};
    const HostErr result = extra->callbacks->checkoutLayer(
        in->effectRef, INPUT, 0, &request, in->currentTime, in->timeStep, in->timeScale, &checkout);
    PreRenderOutput* output = extra->preRenderOutput;
    output->outputFlags |= PreRenderFlagReturnsExtraPixels;
    output->resultRect = full;
    output->maxResultRect = full;
    output->resultFlag = checkout.resultFlag;
    return result;
}

HostErr SmartRender(HostInput* in, HostOutput* out, RenderExtra* extra) {
    // Check-out order of the five controls; they are checked in in the same order.
    constexpr int32_t Order[] = {AUX_CHANNEL, FEATHER, INVERT, ID_SELECTION, USE_COVERAGE};
    constexpr int ControlCount = int(sizeof(Order) / sizeof(Order[0]));
    ParamRecord params[ControlCount] = {};
    const RenderCallbacks* callbacks = extra->callbacks;

    EffectWorld* input = nullptr;
    EffectWorld* output = nullptr;
    HostErr result = callbacks->checkoutLayerPixels(in->effectRef, 0, &input);
    if (result == ErrNone) {
        result = callbacks->checkoutOutput(in->effectRef, &output);
    }
    for (int i = 0; i < ControlCount && result == ErrNone; ++i) {
        result = in->checkoutParam(in->effectRef, Order[i], in->currentTime, in->timeStep,
                                   in->timeScale, &params[i]);
    }
    if (result == ErrNone) {
        result = RenderCore(in, out, input, &params[0], &params[1], &params[2], &params[3],
                            &params[4], output);
    }
    // Every record is given back, also one whose check-out did not run (all zero bytes).
    for (ParamRecord& param : params) {
        const HostErr e = in->checkinParam(in->effectRef, &param);
        if (result == ErrNone) {
            result = e;
        }
    }
    return result;
}

} // namespace zarnith
