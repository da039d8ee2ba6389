#include "zarnith/error_reporting.h"

#include <cstdio>

#include "zarnith/text_fit.h"

namespace zarnith {
namespace {

bool CanReport(const HostInput* in, const HostOutput* out) {
    return in != nullptr && in->utils != nullptr && out != nullptr;
}

} // namespace

// The host's sprintf and strcpy cut what does not fit returnMsg at any byte: the texts are cut
// here first, keeping whole characters.
void ReportError(const HostInput* in, HostOutput* out, StringIndex index) {
    if (!CanReport(in, out)) {
        return;
    }
    char text[ReturnMsgSize];
    CopyFitted(text, sizeof text, GetText(in, index));
    out->outFlags |= OutFlagDisplayError;
    // The text goes in as an argument, never as the format: a translation may hold a '%'.
    in->utils->sprintf(out->returnMsg, "%s", text);
}

void ReportFixedError(const HostInput* in, HostOutput* out, const char* text) {
    if (!CanReport(in, out)) {
        return;
    }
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

HostErr ReportNotInitialized(const HostInput* in, HostOutput* out) {
    ReportFixedError(in, out, "Zarnith is not initialized.");
    return ErrCallbackFailed;
}

HostErr ReportMissingRecord(const HostInput* in, HostOutput* out, const char* what) {
    char text[ReturnMsgSize];
    std::snprintf(text, sizeof text, "Zarnith: the host supplied no %s.", what);
    ReportFixedError(in, out, text);
    return ErrCallbackFailed;
}

} // namespace zarnith
