/*
 * Wraps the suite broker so that callers see only success or ErrCallbackFailed, with the failure
 * text already reported; a successful acquisition is paired with a release under the same name and
 * version.
 */
#include "zarnith/host_suite.h"

namespace zarnith {

HostErr AcquireHostSuite(const HostInput* in, HostOutput* out, const SuiteFailureTexts& texts,
                         const char* name, int32_t version, const void** suite) {
    *suite = nullptr;
    if (in->suiteBroker != nullptr) {
        in->suiteBroker->AcquireSuite(name, version, suite);
        // The pointer was cleared on entry, so a non-null value here was delivered by the broker.
        if (*suite != nullptr) {
            return ErrNone;
        }
    }
    Report(in, out, texts.acquire);
    return ErrCallbackFailed;
}

HostErr ReleaseHostSuite(const HostInput* in, HostOutput* out, const SuiteFailureTexts& texts,
                         const char* name, int32_t version) {
    if (in->suiteBroker != nullptr) {
        in->suiteBroker->ReleaseSuite(name, version);
        return ErrNone;
    }
    Report(in, out, texts.release);
    return ErrCallbackFailed;
}

} // namespace zarnith
