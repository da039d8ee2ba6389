#include "zarnith/error_reporting.h"

namespace zarnith {

void ReportError(const HostInput* in, HostOutput* out, StringIndex index) {
    const char* text = GetText(in, index);
    out->outFlags |= OutFlagDisplayError;
    // The text goes in as an argument, never as the format: a translation may hold a '%'.
    in->utils->sprintf(out->returnMsg, "%s", text);
}

void ReportFixedError(const HostInput* in, HostOutput* out, const char* text) {
    out->outFlags |= OutFlagDisplayError;
    in->utils->strcpy(out->returnMsg, text);
}

HostErr AcquireHostSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version,
                         const void** suite) {
    if (in->suiteBroker == nullptr) {
        ReportError(in, out, STR_NO_CHANNEL_SUITE);
        return ErrCallbackFailed;
    }
    // The broker's code is not looked at: a delivered table is what counts.
    in->suiteBroker->AcquireSuite(name, version, suite);
    if (*suite == nullptr) {
        ReportError(in, out, STR_NO_CHANNEL_SUITE);
        return ErrCallbackFailed;
    }
    return ErrNone;
}

HostErr ReleaseHostSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version) {
    if (in->suiteBroker != nullptr) {
        in->suiteBroker->ReleaseSuite(name, version);
        return ErrNone;
    }
    ReportFixedError(in, out, "Cannot release the host suite.");
    return ErrCallbackFailed;
}

} // namespace zarnith
