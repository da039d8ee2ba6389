#include "zarnith/depth_probe.h"

namespace zarnith {
namespace {

// The fixed texts are written as the format itself, with no arguments; none holds a '%'.
void ReportFixed(const HostInput* in, HostOutput* out, const char* text) {
    out->outFlags |= OutFlagDisplayError;
    in->utils->sprintf(out->returnMsg, text);
}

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

HostErr QZFX_AcquireSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version,
                          const void** suite) {
    if (in->suiteBroker != nullptr) {
        *suite = nullptr;
        // The broker's code is not looked at: a delivered table is what counts.
        in->suiteBroker->AcquireSuite(name, version, suite);
        if (*suite != nullptr) {
            return ErrNone;
        }
    }
    ReportFixed(in, out, "Not able to acquire QZFX Suite.");
    return ErrCallbackFailed;
}

HostErr QZFX_ReleaseSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version) {
    if (in->suiteBroker != nullptr) {
        in->suiteBroker->ReleaseSuite(name, version);
        return ErrNone;
    }
    ReportFixed(in, out, "Not able to release QZFX Suite.");
    return ErrCallbackFailed;
}

HostErr QZFX_GetEffectWorldRGBDepth(const HostInput* in, HostOutput* out, const EffectWorld* world,
                                    int32_t* depth) {
    const void* table = nullptr;
    if (const HostErr e = QZFX_AcquireSuite(in, out, WorldSuiteName, WorldSuiteVersion2, &table)) {
        return e;
    }
    const auto* suite = static_cast<const WorldSuite2*>(table);
    uint32_t pixelFormat = 0;
    const HostErr formatErr = suite->GetPixelFormat(world, &pixelFormat);
    const HostErr releaseErr = QZFX_ReleaseSuite(in, out, WorldSuiteName, WorldSuiteVersion2);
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
    ReportFixed(in, out, "Unexpected pixel format in QZFX_GetEffectWorldRGBDepth()");
    return ErrCallbackFailed;
}

} // namespace zarnith
