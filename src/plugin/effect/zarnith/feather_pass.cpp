#include "zarnith/feather_pass.h"

#include "zarnith/downsample.h"

namespace zarnith {

HostErr FeatherPass(const RenderFrame& f) {
    const HostInput* in = f.in;
    FeatherProgress progress{}; // the second and fourth words are the host's: left 0
    progress.progressDone =
        f.controls.useCoverage ? WrappingMul(in->layerHeight, 2) : in->layerHeight;
    progress.progressEnd =
        WrappingAdd(WrappingAdd(progress.progressDone, f.output->height), f.output->width);
    // In double, in this order: the two quotients, their sum, half of it, times the feather. With
    // a zero denominator the radius is infinite or NaN; it is handed on as a double, never
    // converted here.
    const double scale =
        (DownsampleFactor<double>(in->downsampleX) + DownsampleFactor<double>(in->downsampleY)) *
        0.5;
    const double radius = double(f.controls.feather) * scale;

    HostAnyCallback callback = nullptr;
    if (const HostErr e = in->utils->getCallbackAddr(in->effectRef, in->quality, 1,
                                                     CallbackIdFeather, &callback)) {
        return e;
    }
    if (callback == nullptr) {
        return ErrCallbackFailed;
    }
    const auto feather = reinterpret_cast<FeatherCallback>(callback);
    return feather(in, f.out, radius, &progress, FeatherModeAlpha, f.output);
}

} // namespace zarnith
