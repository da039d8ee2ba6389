// The host's side of the effect's string table: it takes the table at global setup, answers
// lookups by index with the display text, and releases it at global setdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/strings.h"

namespace refhost {

class StringService {
public:
    // Reads the effect's table at *table and replaces *table with this service's token. Returns 0,
    // or HostErrCannotParseKeys when the table is malformed (no end marker within its entry count).
    HostErr load(void** table, int32_t tableId);
    void unload(void** table);
    // The display text of `index` (what follows the first "="), or "" for an index outside the
    // table or a token that is not this service's.
    const char* get(const void* token, int32_t index) const;

    bool loaded() const { return loaded_; }
    int32_t tableId() const { return tableId_; }
    const std::string& tableName() const { return tableName_; }
    const std::vector<std::string>& keys() const { return keys_; }
    const std::vector<std::string>& texts() const { return texts_; }
    int loads() const { return loads_; }
    int unloads() const { return unloads_; }
    // The value that load leaves in the effect's variable.
    const void* token() const { return this; }

private:
    bool loaded_ = false;
    int32_t tableId_ = 0;
    int loads_ = 0;
    int unloads_ = 0;
    std::string tableName_;
    std::vector<std::string> keys_;
    std::vector<std::string> texts_;
};

// Replaces every "#{cr}" line-break token of a display text with a newline.
std::string ExpandLineBreaks(const std::string& text);

} // namespace refhost
