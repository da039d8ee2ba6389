#include "zarnith/error_reporting.h"

#include "zarnith/text_fit.h"

namespace zarnith {

// The host's sprintf and strcpy cut what does not fit returnMsg at any byte: the texts are cut
// here first, keeping whole characters.
void ReportError(const HostInput* in, HostOutput* out, StringIndex index) {
    char text[ReturnMsgSize];
    CopyFitted(text, sizeof text, GetText(in, index));
    out->outFlags |= OutFlagDisplayError;
    // The text goes in as an argument, never as the format: a translation may hold a '%'.
    in->utils->sprintf(out->returnMsg, "%s", text);
}

void ReportFixedError(const HostInput* in, HostOutput* out, const char* text) {
    char fitted[ReturnMsgSize];
    CopyFitted(fitted, sizeof fitted, text);
    out->outFlags |= OutFlagDisplayError;
    in->utils->strcpy(out->returnMsg, fitted);
}

void Report(const HostInput* in, HostOutput* out, const ErrorText& text) {
    if (text.fixed != nullptr) {
        ReportFixedError(in, out, text.fixed);
    } else {
        ReportError(in, out, text.index);
    }
}

HostErr ReportMissingRecord(const HostInput* in, HostOutput* out) {
    if (in != nullptr && in->utils != nullptr && out != nullptr) {
        ReportFixedError(in, out, "Zarnith is not initialized.");
    }
    return ErrCallbackFailed;
}

} // namespace zarnith
