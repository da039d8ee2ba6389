/*
 * Turns an image buffer's pixel format into a bit depth by asking the host's world suite once,
 * then searching a small table. The suite is already released when the search starts, since the
 * table needs only the format value.
 */
#include "zarnith/depth_probe.h"

#include "zarnith/error_reporting.h"
#include "zarnith/host_suite.h"

namespace zarnith {
namespace {

constexpr SuiteFailureTexts WorldSuiteTexts = {FixedText("Not able to acquire QZFX Suite."),
                                               FixedText("Not able to release QZFX Suite.")};

struct FormatDepth {
    uint32_t pixelFormat;
    OutputDepth depth;
};

// Compared in this order.
constexpr FormatDepth KnownFormats[] = {
    {PixelFormatArgb128, OutputDepth::Bits32},    {PixelFormatArgb64, OutputDepth::Bits16},
    {PixelFormatArgb128Alt, OutputDepth::Bits32}, {PixelFormatArgb64Alt, OutputDepth::Bits16},
    {PixelFormatArgb32, OutputDepth::Bits8},
};

} // namespace

HostErr QZFX_GetEffectWorldRGBDepth(const HostInput* in, HostOutput* out, const EffectWorld* world,
                                    OutputDepth* depth) {
    const WorldSuite2* suite = nullptr;
    if (const HostErr e = AcquireHostSuite(in, out, WorldSuiteTexts, WorldSuiteName,
                                           WorldSuiteVersion2, &suite)) {
        return e;
    }
    uint32_t pixelFormat = 0;
    const HostErr formatErr = suite->GetPixelFormat(world, &pixelFormat);
    // Released before either code is examined, so a failed query does not leave the suite held.
    const HostErr releaseErr =
        ReleaseHostSuite(in, out, WorldSuiteTexts, WorldSuiteName, WorldSuiteVersion2);
    // When both calls fail, the query's code is the one returned.
    if (formatErr != ErrNone) {
        return formatErr;
    }
    if (releaseErr != ErrNone) {
        return releaseErr;
    }
    // PixelFormatArgb64Alt, for example, matches at the fourth entry and gives Bits16.
    for (const FormatDepth& known : KnownFormats) {
        if (known.pixelFormat == pixelFormat) {
            *depth = known.depth;
            return ErrNone;
        }
    }
    // Both host calls succeeded here, but a format outside the table still fails instead of
    // yielding a guessed depth.
    ReportFixedError(in, out, "Unexpected pixel format in QZFX_GetEffectWorldRGBDepth()");
    return ErrCallbackFailed;
}

} // namespace zarnith
