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

// Every report needs the host's HostOutput to carry it and its utility callbacks to write it: a
// host that hands over no HostOutput (or no HostUtilities, or neither sprintf nor strcpy in them)
// gets no message and no flag, only the caller's code. A localised text is written with sprintf, a
// fixed one with strcpy; a host that left one of the two out has the text written with the other.

// Reports the text of `index`.
void ReportError(const HostInput* in, HostOutput* out, StringIndex index);

// Reports a fixed English text.
void ReportFixedError(const HostInput* in, HostOutput* out, const char* text);

// Reports either kind of text.
void Report(const HostInput* in, HostOutput* out, const ErrorText& text);

// The global record is missing (a command before a successful global setup): reports the fixed
// text "Zarnith is not initialized." and returns ErrCallbackFailed.
HostErr ReportNotInitialized(const HostInput* in, HostOutput* out);

// A record or callback that the host must hand over is missing (`what`, for example "RenderExtra
// record" or "windowToImage callback"): reports the fixed text "Zarnith: the host supplied no
// <what>." and returns ErrCallbackFailed.
HostErr ReportMissingRecord(const HostInput* in, HostOutput* out, const char* what);

} // namespace zarnith
