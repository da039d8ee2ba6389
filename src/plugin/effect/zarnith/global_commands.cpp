#include "zarnith/global_commands.h"

#include "build_info/version.h"
#include "zarnith/error_reporting.h"
#include "zarnith/number_text.h"
#include "zarnith/string_table.h"

namespace zarnith {

// The version a host is told (and the about text shows) is the project's: CMakeLists.txt's
// VERSION is major.minor.build of the packed version word.
static_assert(VersionMajor == ZARNITH_VERSION_MAJOR && VersionMinor == ZARNITH_VERSION_MINOR &&
                  ((PackedVersion >> 9) & 0x3Fu) == ZARNITH_VERSION_PATCH,
              "the project's VERSION and the plug-in's PackedVersion must agree");

HostErr GlobalSetup(HostInput* in, HostOutput* out) {
    // Without the records that receive the global record and the callbacks that allocate it (and
    // would write a message) nothing is loaded or allocated: a table or handle that no record held
    // could never be freed.
    if (in == nullptr || out == nullptr || in->utils == nullptr) {
        return ErrCallbackFailed;
    }
    // loadStrings may replace the descriptor's address with a value of the host's.
    void* table = StringTable;
    HostErr err = in->loadStrings(&table, StringTableId);
    HostHandle handle = nullptr;
    if (err == ErrNone) {
        handle = in->utils->newHandle(sizeof(GlobalData));
        if (handle == nullptr) {
            err = ErrOutOfMemory;
        }
    }
    if (err != ErrNone) {
        if (table != nullptr) {
            in->unloadStrings(&table);
        }
        ReportFixedError(in, out, "Zarnith could not be initialized.");
        return err;
    }
    static_cast<GlobalData*>(*handle)->stringTable = table;
    out->globalData = handle;
    in->globalData = handle;
    out->outFlags |= GlobalOutFlags;
    out->outFlags2 = GlobalOutFlags2;
    out->version = PackedVersion;
    return ErrNone;
}

HostErr GlobalSetdown(HostInput* in, HostOutput* out) {
    // Without a global record (global setup never ran or failed) there is nothing to release.
    if (Globals(in) == nullptr) {
        return ErrNone;
    }
    void* table = Globals(in)->stringTable;
    in->unloadStrings(&table);
    // The host presents the same handle in both records; without a HostOutput the block is reached
    // through the HostInput's, and the setdown still releases everything (its result is fixed).
    HostHandle const* presented = out != nullptr ? &out->globalData : &in->globalData;
    if (*presented != nullptr && **presented != nullptr) {
        static_cast<GlobalData*>(**presented)->stringTable = nullptr;
    }
    if (in->utils != nullptr) {
        in->utils->disposeHandle(in->globalData);
    }
    if (out != nullptr) {
        out->globalData = nullptr;
    }
    in->globalData = nullptr;
    return ErrNone;
}

HostErr About(const HostInput* in, HostOutput* out) {
    if (out == nullptr || in->utils == nullptr) {
        return ErrCallbackFailed; // no returnMsg to hold the text, or no way to write it
    }
    // The text is written with sprintf and comes from getString; without either the about box
    // shows the failure (written with strcpy, where the host has that).
    if (in->utils->sprintf == nullptr) {
        return ReportMissingRecord(in, out, "sprintf callback");
    }
    if (in->getString == nullptr) {
        return ReportMissingRecord(in, out, "getString callback");
    }
    // The version goes into the text's two "%ld" here, so that a translation too long for
    // returnMsg is cut at a whole character; the text is never used as a format (number_text.h).
    char text[ReturnMsgSize];
    const int32_t version[] = {int32_t(VersionMajor), int32_t(VersionMinor)};
    PutNumbers(text, sizeof text, GetText(in, STR_ABOUT), version);
    in->utils->sprintf(out->returnMsg, "%s", text);
    return ErrNone;
}

} // namespace zarnith
