#include "zarnith/string_table.h"

namespace zarnith {
namespace {

// Each text is "key=default display text"; the key ends in the entry's index.
#define ZARNITH_KEY(index) "$$$/QZ/Zarnith/LStr/" index "="

// Rows stand in StringIndex order and each key repeats its row's position, so a new text needs its
// enumerator, its row and STR_COUNT changed together. With 17 texts the array has 18 entries, the
// last being the end marker.
StringTableEntry gEntries[STR_COUNT + 1] = {
    {ZARNITH_KEY("0000") "Zarnith, v%ld.%ld#{cr}#{cr}Copyright 2026 the Zarnith developers. All "
                         "rights reserved.#{cr}#{cr}Matte a layer by material or object ID.",
     0, 0, 0},
    {ZARNITH_KEY("0001") "Aux. Channel", 0, 0, 0},
    {ZARNITH_KEY("0002") "Material ID|Object ID", 0, 0, 0},
    {ZARNITH_KEY("0003") "ID Selection", 0, 0, 0},
    {ZARNITH_KEY("0004") "Invert", 0, 0, 0},
    {ZARNITH_KEY("0005") "Feather", 0, 0, 0},
    {ZARNITH_KEY("0006") " ", 0, 0, 0},
    {ZARNITH_KEY("0007") "Cannot acquire multi-channel suite.", 0, 0, 0},
    {ZARNITH_KEY("0008") "Out of memory.", 0, 0, 0},
    {ZARNITH_KEY("0009") "Depth not available", 0, 0, 0},
    {ZARNITH_KEY("0010") "Layer Coordinates: %d, %d", 0, 0, 0},
    {ZARNITH_KEY("0011") "Material ID = %d", 0, 0, 0},
    {ZARNITH_KEY("0012") "Material ID not available", 0, 0, 0},
    {ZARNITH_KEY("0013") "Datatype mismatch", 0, 0, 0},
    {ZARNITH_KEY("0014") "Use Coverage", 0, 0, 0},
    {ZARNITH_KEY("0015") "Object ID = %d", 0, 0, 0},
    {ZARNITH_KEY("0016") "Object ID not available", 0, 0, 0},
    // End marker.
    {nullptr, StringTableEndMarkerWord, StringTableEndMarkerWord, 0},
};

#undef ZARNITH_KEY

StringTableDesc gDesc = {"VRKO_ZARNITH", STR_COUNT + 1, gEntries, 0};

} // namespace

StringTableDesc* const StringTable = &gDesc;

// globalData is a handle, so the record is reached by one more dereference; a handle that holds
// null also comes out as null.
const GlobalData* Globals(const HostInput* in) {
    if (in == nullptr || in->globalData == nullptr) {
        return nullptr;
    }
    return static_cast<const GlobalData*>(*in->globalData);
}

const char* GetText(const HostInput* in, StringIndex index) {
    // A host without getString has no text to give: the commands that show texts refuse before
    // they look one up, and an error report shows an empty message.
    if (in->getString == nullptr) {
        return "";
    }
    const char* text = in->getString(Globals(in)->stringTable, index, 0, 0);
    return text != nullptr ? text : ""; // a host without the translation: nothing to show
}

} // namespace zarnith
