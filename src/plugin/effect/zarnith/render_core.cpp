#include "zarnith/render_core.h"

#include <algorithm>

#include "zarnith/coverage_pass.h"
#include "zarnith/depth_probe.h"
#include "zarnith/error_reporting.h"
#include "zarnith/feather_pass.h"
#include "zarnith/host_suite.h"
#include "zarnith/matte_pass.h"
#include "zarnith/render_frame.h"

namespace zarnith {
namespace {

// The per-pixel passes at one output depth.
template <typename Alpha> HostErr PixelPasses(const RenderFrame& frame) {
    const HostErr result = MattePass<Alpha>(frame);
    if (result != ErrNone || !frame.controls.useCoverage) {
        return result;
    }
    return CoveragePass<Alpha>(frame);
}

HostErr RunPixelPasses(const RenderFrame& frame) {
    switch (frame.depth) {
    case OutputDepth::Bits32:
        return PixelPasses<uint32_t>(frame);
    case OutputDepth::Bits16:
        return PixelPasses<uint16_t>(frame);
    case OutputDepth::Bits8:
        return PixelPasses<uint8_t>(frame);
    }
    return ErrCallbackFailed; // not reached: the depth probe delivers only the three depths
}

// The part of a frame that needs the channel suite, which the caller holds: the lookup of the ID
// channel, its check-out, the data-type check, the passes and the ID chunk's check-in.
HostErr RenderWithChannels(RenderFrame& f) {
    const HostInput* in = f.in;
    int32_t count = 0;
    if (const HostErr e = f.channels->GetChannelCount(in->effectRef, 0, &count)) {
        return e;
    }
    if (count == 0) {
        return ErrNone; // no auxiliary channels: the output keeps the copy
    }
    uint8_t found = 0;
    const IdChannelKind& kind = *f.controls.idKind;
    if (const HostErr e = f.channels->FindChannelByType(in->effectRef, 0, kind.channelType, &found,
                                                        &f.idRef, &f.idDesc)) {
        return e;
    }
    if (found == 0) {
        return ErrNone;
    }
    if (const HostErr e =
            f.channels->CheckoutChannel(in->effectRef, &f.idRef, in->currentTime, in->timeStep,
                                        in->timeScale, f.idDesc.dataType, &f.idChunk)) {
        return e;
    }
    HostErr result = ErrNone;
    if (f.idDesc.dataType != kind.dataType) {
        ReportError(in, f.out, STR_DATATYPE_MISMATCH);
        result = ErrDataTypeMismatch;
    } else {
        result = RunPixelPasses(f);
        if (result == ErrNone && f.controls.feather > 0.0f) {
            result = FeatherPass(f);
        }
    }
    const HostErr checkin = f.channels->CheckinChannel(in->effectRef, &f.idRef, &f.idChunk);
    return result != ErrNone ? result : checkin;
}

} // namespace

HostErr RenderCore(const HostInput* in, HostOutput* out, EffectWorld* input,
                   const FrameControls& controls, EffectWorld* output) {
    const HostRect outputRect{0, 0, output->width, output->height};
    if (input == nullptr) {
        return in->utils->fill(in->effectRef, nullptr, &outputRect, output);
    }
    // The feather pass asks the host for its filter: without the callback that delivers it the
    // frame is refused before the output is touched.
    if (controls.feather > 0.0f && in->utils->getCallbackAddr == nullptr) {
        return ReportMissingRecord(in, out, "getCallbackAddr callback");
    }
    RenderFrame f;
    f.in = in;
    f.out = out;
    f.output = output;
    const HostErr probe = QZFX_GetEffectWorldRGBDepth(in, out, output, &f.depth);

    f.controls = controls;
    const int32_t passes = 1 + (controls.useCoverage ? 1 : 0) + (controls.feather > 0.0f ? 1 : 0);
    f.progressTotal = WrappingMul(in->layerHeight, passes);
    // The passes address the output by the input's size; they visit only the part that both
    // worlds have, so that an output smaller than the input is never written outside.
    f.width = std::max(0, std::min(input->width, output->width));
    f.height = std::max(0, std::min(input->height, output->height));
    const HostRect copySource{0, 0, input->width, input->height};
    const HostRect copyDest{input->originX, input->originY,
                            WrappingAdd(input->originX, input->width),
                            WrappingAdd(input->originY, input->height)};
    if (probe != ErrNone) {
        return probe;
    }

    if (const HostErr e = in->utils->fill(in->effectRef, nullptr, &outputRect, output)) {
        return e;
    }
    if (const HostErr e = in->utils->copy(in->effectRef, input, output, &copySource, &copyDest)) {
        return e;
    }
    if (const HostErr e = AcquireHostSuite(in, out, HostSuiteTexts, ChannelSuiteName,
                                           ChannelSuiteVersion1, &f.channels)) {
        return e;
    }
    const HostErr result = RenderWithChannels(f);
    ReleaseHostSuite(in, out, HostSuiteTexts, ChannelSuiteName, ChannelSuiteVersion1);
    return result;
}

} // namespace zarnith
