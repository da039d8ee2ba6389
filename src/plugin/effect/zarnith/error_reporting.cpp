#include "zarnith/error_reporting.h"

#include <cstdio>

#include "zarnith/text_fit.h"

namespace zarnith {
namespace {

bool CanReport(const HostInput* in, const HostOutput* out) {
    return in != nullptr && in->utils != nullptr && out != nullptr;
}

// The host's two ways of writing returnMsg.
enum class Writer { Sprintf, Strcpy };

// Writes a text that fits returnMsg and flags it as an error: with the host's `first` writer, or
// with the other when the host left `first` out (sprintf takes the text as an argument, so both
// write the same bytes). A host that offers neither gets nothing written and no flag.
void PutMessage(const HostInput* in, HostOutput* out, const char* text, Writer first) {
    const HostUtilities& utils = *in->utils;
    const bool bySprintf =
        utils.sprintf != nullptr && (first == Writer::Sprintf || utils.strcpy == nullptr);
    if (!bySprintf && utils.strcpy == nullptr) {
        return;
    }
    out->outFlags |= OutFlagDisplayError;
    if (bySprintf) {
        // The text goes in as an argument, never as the format: a translation may hold a '%'.
        utils.sprintf(out->returnMsg, "%s", text);
    } else {
        utils.strcpy(out->returnMsg, text);
    }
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
    PutMessage(in, out, text, Writer::Sprintf);
}

void ReportFixedError(const HostInput* in, HostOutput* out, const char* text) {
    if (!CanReport(in, out)) {
        return;
    }
    char fitted[ReturnMsgSize];
    CopyFitted(fitted, sizeof fitted, text);
    PutMessage(in, out, fitted, Writer::Strcpy);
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
