// The one way failures reach the user: OutFlagDisplayError set, the message in returnMsg, and a
// non-zero code returned by the caller.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "zarnith/string_table.h"

namespace zarnith {

// Reports the text of `index`.
void ReportError(const HostInput* in, HostOutput* out, StringIndex index);

// Reports a fixed English text (used where the string table may not be available).
void ReportFixedError(const HostInput* in, HostOutput* out, const char* text);

// Acquires a host suite. The caller sets *suite to null first and uses it only on 0; on failure
// STR_NO_CHANNEL_SUITE is reported and ErrCallbackFailed returned.
HostErr AcquireHostSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version,
                         const void** suite);

// Releases a suite acquired with AcquireHostSuite.
HostErr ReleaseHostSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version);

// Typed convenience over AcquireHostSuite.
template <typename Suite>
HostErr AcquireHostSuite(const HostInput* in, HostOutput* out, const char* name, int32_t version,
                         const Suite** suite) {
    const void* table = nullptr;
    const HostErr err = AcquireHostSuite(in, out, name, version, &table);
    *suite = static_cast<const Suite*>(table);
    return err;
}

} // namespace zarnith
