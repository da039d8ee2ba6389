// The effect's localised texts, by index, and their lookup through the host.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace zarnith {

enum StringIndex : int32_t {
    STR_ABOUT = 0,
    STR_AUX_CHANNEL = 1,
    STR_CHANNEL_CHOICES = 2,
    STR_ID_SELECTION = 3,
    STR_INVERT = 4,
    STR_FEATHER = 5,
    STR_BLANK = 6,
    STR_NO_CHANNEL_SUITE = 7,
    STR_OUT_OF_MEMORY = 8,
    STR_DEPTH_NOT_AVAILABLE = 9,
    STR_LAYER_COORDINATES = 10,
    STR_MATERIAL_ID = 11,
    STR_MATERIAL_ID_NA = 12,
    STR_DATATYPE_MISMATCH = 13,
    STR_USE_COVERAGE = 14,
    STR_OBJECT_ID = 15,
    STR_OBJECT_ID_NA = 16,
    STR_COUNT = 17,
};

// Number passed to loadStrings to name the table.
inline constexpr int32_t StringTableId = 4139;

// The table's descriptor, handed to loadStrings at global setup. Constant data of the plug-in.
extern StringTableDesc* const StringTable;

// The global record, or null when global setup has not run or failed.
const GlobalData* Globals(const HostInput* in);

// The display text of `index`; an empty text when the host has none (getString answers null, or
// the host supplied no getString).
// Needs the global record (Globals(in) non-null).
const char* GetText(const HostInput* in, StringIndex index);

} // namespace zarnith
