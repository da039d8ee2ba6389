// Host suites acquired and released through the suite broker under the error convention.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "zarnith/error_reporting.h"

namespace zarnith {

// What a failed acquisition and a failed release report.
struct SuiteFailureTexts {
    ErrorText acquire;
    ErrorText release;
};

// The texts of the suites that do the effect's work (channels, info panel).
inline constexpr SuiteFailureTexts HostSuiteTexts = {LocalisedText(STR_NO_CHANNEL_SUITE),
                                                     FixedText("Cannot release the host suite.")};

// Acquires a suite. The broker's code is not looked at: a delivered table is what counts. Returns
// 0 with *suite set, or reports `texts.acquire` and returns ErrCallbackFailed when there is no
// broker or it delivers no table (*suite is then null).
HostErr AcquireHostSuite(const HostInput* in, HostOutput* out, const SuiteFailureTexts& texts,
                         const char* name, int32_t version, const void** suite);

// Typed convenience over AcquireHostSuite.
template <typename Suite>
HostErr AcquireHostSuite(const HostInput* in, HostOutput* out, const SuiteFailureTexts& texts,
                         const char* name, int32_t version, const Suite** suite) {
    const void* table = nullptr;
    const HostErr err = AcquireHostSuite(in, out, texts, name, version, &table);
    *suite = static_cast<const Suite*>(table);
    return err;
}

// Releases a suite acquired with AcquireHostSuite; 0, or `texts.release` reported and
// ErrCallbackFailed when there is no broker. The broker's code is not looked at.
HostErr ReleaseHostSuite(const HostInput* in, HostOutput* out, const SuiteFailureTexts& texts,
                         const char* name, int32_t version);

} // namespace zarnith
