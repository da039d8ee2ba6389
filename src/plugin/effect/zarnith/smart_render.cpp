#include "zarnith/smart_render.h"

#include <cstring>
#include <type_traits>

#include "zarnith/downsample.h"
#include "zarnith/error_reporting.h"
#include "zarnith/frame_controls.h"
#include "zarnith/param_index.h"
#include "zarnith/render_core.h"

namespace zarnith {
namespace {

// size x factor, each step in single precision, truncated toward zero (saturating: downsample.h).
int32_t Downsampled(int32_t size, HostRational factor) {
    return SaturatingTruncate(DownsampleFactor<float>(factor) * float(size));
}

// The records of the five controls, as the render command checks them out.
struct ControlRecords {
    ParamRecord auxChannel;
    ParamRecord feather;
    ParamRecord invert;
    ParamRecord idSelection;
    ParamRecord useCoverage;
};
static_assert(std::is_trivially_copyable_v<ControlRecords>);

// Each control's parameter index and its record, in the order of check-out and of check-in.
struct ControlSlot {
    ParamIndex index;
    ParamRecord ControlRecords::*record;
};
constexpr ControlSlot CheckoutOrder[] = {
    {AUX_CHANNEL, &ControlRecords::auxChannel},
    {FEATHER, &ControlRecords::feather},
    {INVERT, &ControlRecords::invert},
    {ID_SELECTION, &ControlRecords::idSelection},
    {USE_COVERAGE, &ControlRecords::useCoverage},
};

// A checkbox is on when the first byte of its value is non-zero (the low byte).
bool IsOn(const ParamRecord& checkbox) {
    return (checkbox.u.checkbox.value & 0xFF) != 0;
}

FrameControls ReadControls(const ControlRecords& r) {
    FrameControls c;
    c.idKind = &IdChannelKindOf(r.auxChannel.u.popup.value);
    c.chosenId = uint16_t(r.idSelection.u.slider.value);
    c.feather = float(r.feather.u.floatSlider.value);
    c.invert = IsOn(r.invert);
    c.useCoverage = IsOn(r.useCoverage);
    return c;
}

// What of HostInput and its utilities the render needs and the host left out, or null when nothing
// is. Without checkinParam no record could be given back, so this is checked before anything is
// checked out.
const char* MissingRenderService(const HostInput* in) {
    if (in->checkoutParam == nullptr) {
        return "checkoutParam callback";
    }
    if (in->checkinParam == nullptr) {
        return "checkinParam callback";
    }
    if (in->progress == nullptr) {
        return "progress callback";
    }
    if (in->utils == nullptr) {
        return "utility callbacks"; // (and so no way to write the message)
    }
    if (in->utils->fill == nullptr) {
        return "fill callback";
    }
    if (in->utils->copy == nullptr) {
        return "copy callback";
    }
    return nullptr;
}

// What of the render record the render needs and the host left out, or null when nothing is.
const char* MissingRenderCallback(const RenderExtra* extra) {
    if (extra == nullptr) {
        return "RenderExtra record";
    }
    if (extra->callbacks == nullptr) {
        return "render callbacks";
    }
    if (extra->callbacks->checkoutLayerPixels == nullptr) {
        return "checkoutLayerPixels callback";
    }
    if (extra->callbacks->checkoutOutput == nullptr) {
        return "checkoutOutput callback";
    }
    return nullptr;
}

} // namespace

HostErr SmartPreRender(HostInput* in, PreRenderExtra* extra) {
    // The whole layer at the current downsampling, whatever part the host asked for.
    const HostRect full{0, 0, Downsampled(in->layerWidth, in->downsampleX),
                        Downsampled(in->layerHeight, in->downsampleY)};
    // A record of the pre-render missing (the request to copy, the output to fill, the callback
    // table or its checkoutLayer): no check-out is made and the command fails with
    // ErrCallbackFailed; an output record that is there is filled as after any failed check-out.
    const PreRenderCallbacks* callbacks = extra != nullptr ? extra->callbacks : nullptr;
    HostErr result = ErrCallbackFailed;
    CheckoutResult checkout{};
    if (extra != nullptr && extra->request != nullptr && extra->preRenderOutput != nullptr &&
        callbacks != nullptr && callbacks->checkoutLayer != nullptr) {
        RenderRequest request = *extra->request;
        request.rect = full;
        result = callbacks->checkoutLayer(in->effectRef, INPUT, 0, &request, in->currentTime,
                                          in->timeStep, in->timeScale, &checkout);
    }
    if (extra != nullptr && extra->preRenderOutput != nullptr) {
        PreRenderOutput* output = extra->preRenderOutput;
        output->outputFlags |= PreRenderFlagReturnsExtraPixels;
        output->resultRect = full;
        output->maxResultRect = full;
        output->resultFlag = checkout.resultFlag;
    }
    return result;
}

HostErr SmartRender(HostInput* in, HostOutput* out, RenderExtra* extra) {
    // A callback of the host's own records missing: nothing is checked out or given back.
    if (const char* missing = MissingRenderService(in)) {
        return ReportMissingRecord(in, out, missing);
    }
    // All zero bytes, the whole of every record: an initialiser would zero only a union's first
    // member, and a record whose check-out does not run goes back to the host as it is.
    ControlRecords records;
    std::memset(&records, 0, sizeof records);
    EffectWorld* input = nullptr;
    EffectWorld* output = nullptr;
    HostErr result = ErrNone;
    if (const char* missing = MissingRenderCallback(extra)) {
        result = ReportMissingRecord(in, out, missing);
    } else {
        result = extra->callbacks->checkoutLayerPixels(in->effectRef, 0, &input);
    }
    if (result == ErrNone) {
        result = extra->callbacks->checkoutOutput(in->effectRef, &output);
        if (result == ErrNone && output == nullptr) {
            // A host must deliver a buffer to render into.
            result = ReportMissingRecord(in, out, "output buffer");
        }
    }
    for (const ControlSlot& slot : CheckoutOrder) {
        if (result != ErrNone) {
            break;
        }
        result = in->checkoutParam(in->effectRef, slot.index, in->currentTime, in->timeStep,
                                   in->timeScale, &(records.*slot.record));
    }
    if (result == ErrNone) {
        result = RenderCore(in, out, input, ReadControls(records), output);
    }
    // Every record is given back, also one whose check-out did not run (all zero bytes).
    for (const ControlSlot& slot : CheckoutOrder) {
        const HostErr e = in->checkinParam(in->effectRef, &(records.*slot.record));
        if (result == ErrNone) {
            result = e;
        }
    }
    return result;
}

} // namespace zarnith
