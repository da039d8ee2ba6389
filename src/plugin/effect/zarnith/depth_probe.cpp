#include "zarnith/depth_probe.h"

#include "zarnith/error_reporting.h"
#include "zarnith/host_suite.h"

namespace zarnith {
namespace {

constexpr SuiteFailureTexts WorldSuiteTexts = {FixedText("Not able to acquire QZFX Suite."),
                                               FixedText("Not able to release QZFX Suite.")};

struct FormatDepth {
    uint32_t pixelFormat;
    int32_t depth;
};

// Compared in this order.
constexpr FormatDepth KnownFormats[] = {
    {PixelFormatArgb128, 32},   {PixelFormatArgb64, 16}, {PixelFormatArgb128Alt, 32},
    {PixelFormatArgb64Alt, 16}, {PixelFormatArgb32, 8},
};

} // namespace

HostErr QZFX_GetEffectWorldRGBDepth(const HostInput* in, HostOutput* out, const EffectWorld* world,
                                    int32_t* depth) {
    const WorldSuite2* suite = nullptr;
    if (const HostErr e = AcquireHostSuite(in, out, WorldSuiteTexts, WorldSuiteName,
                                           WorldSuiteVersion2, &suite)) {
        return e;
    }
    uint32_t pixelFormat = 0;
    const HostErr formatErr = suite->GetPixelFormat(world, &pixelFormat);
    const HostErr releaseErr =
        ReleaseHostSuite(in, out, WorldSuiteTexts, WorldSuiteName, WorldSuiteVersion2);
    if (formatErr != ErrNone) {
        return formatErr;
    }
    if (releaseErr != ErrNone) {
        return releaseErr;
    }
    for (const FormatDepth& known : KnownFormats) {
        if (known.pixelFormat == pixelFormat) {
            *depth = known.depth;
            return ErrNone;
        }
    }
    ReportFixedError(in, out, "Unexpected pixel format in QZFX_GetEffectWorldRGBDepth()");
    return ErrCallbackFailed;
}

} // namespace zarnith
