// The one way failures reach the user: OutFlagDisplayError set, the message in returnMsg, and a
// non-zero code returned by the caller.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "zarnith/string_table.h"

namespace zarnith {

// A message to report: a text of the string table, or a fixed English text (used where the
// string table may not be available, and where the host contract fixes the words).
struct ErrorText {
    StringIndex index = STR_COUNT;
    const char* fixed = nullptr; // when set, reported as it stands in place of `index`
};

inline constexpr ErrorText LocalisedText(StringIndex index) {
    return ErrorText{index, nullptr};
}
inline constexpr ErrorText FixedText(const char* text) {
    return ErrorText{STR_COUNT, text};
}

// Reports the text of `index`.
void ReportError(const HostInput* in, HostOutput* out, StringIndex index);

// Reports a fixed English text.
void ReportFixedError(const HostInput* in, HostOutput* out, const char* text);

// Reports either kind of text.
void Report(const HostInput* in, HostOutput* out, const ErrorText& text);

// A record that the host must hand over is missing: the global record (a command before a
// successful global setup), the output world, the event or its window context, the parameter
// array. Reports the fixed text "Zarnith is not initialized." (when `in` and `out` allow it) and
// returns ErrCallbackFailed.
HostErr ReportMissingRecord(const HostInput* in, HostOutput* out);

} // namespace zarnith
