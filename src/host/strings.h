// The localised string table that the effect hands to the host at global setup.
//
// Each entry's text is "key=default display text". The host translates by key and answers lookups
// with the display text (what follows the first "="). The table ends with a marker entry whose
// text is null.
#pragma once

#include <cstdint>

#include "host_types.h"

extern "C" {

// One text of the table: four pointer-sized words.
struct StringTableEntry {
    const char* text; // "key=default", NUL-terminated ASCII; null in the end marker
    uintptr_t host1;  // the host's: 0 in every text entry, all bits set in the end marker
    uintptr_t host2;  // the host's: 0 in every text entry, all bits set in the end marker
    uintptr_t host3;  // the host's: 0 everywhere
};

// The table descriptor: four pointer-sized words.
struct StringTableDesc {
    const char* tableName;     // NUL-terminated table name
    uintptr_t entryCount;      // entries including the end marker
    StringTableEntry* entries; // first entry; the entries follow each other without gaps
    uintptr_t reserved;        // 0
};

} // extern "C"

// Values of the end marker's host words.
inline constexpr uintptr_t StringTableEndMarkerWord = ~uintptr_t(0);

static_assert(sizeof(StringTableEntry) == 4 * sizeof(void*));
static_assert(sizeof(StringTableDesc) == 4 * sizeof(void*));
