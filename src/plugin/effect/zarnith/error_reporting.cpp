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

void Report(const HostInput* in, HostOutput* out, const ErrorText& text) {
    if (text.fixed != nullptr) {
        ReportFixedError(in, out, text.fixed);
    } else {
        ReportError(in, out, text.index);
    }
}

} // namespace zarnith
