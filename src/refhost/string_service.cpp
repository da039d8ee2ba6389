/*
 * Holds the effect's string table as split keys and texts, and serves texts by index to callers
 * that present the token load gave them.
 */
#include "refhost/string_service.h"

namespace refhost {

HostErr StringService::load(void** table, int32_t tableId) {
    ++loads_;
    // The table pointer works both ways: it brings the descriptor in and, on success, leaves with
    // this service as the token.
    const auto* desc = static_cast<const StringTableDesc*>(*table);
    if (desc == nullptr || desc->entries == nullptr) {
        return HostErrCannotParseKeys;
    }
    keys_.clear();
    texts_.clear();
    bool ended = false;
    for (uintptr_t i = 0; i < desc->entryCount; ++i) {
        const StringTableEntry& entry = desc->entries[i];
        if (entry.text == nullptr) {
            ended = true;
            break;
        }
        const std::string text = entry.text;
        const auto eq = text.find('=');
        keys_.push_back(eq == std::string::npos ? text : text.substr(0, eq));
        texts_.push_back(eq == std::string::npos ? std::string() : text.substr(eq + 1));
    }
    // The entry with null text must lie within entryCount: two texts need a count of at least 3.
    // Without it the partial table is dropped.
    if (!ended) {
        keys_.clear();
        texts_.clear();
        return HostErrCannotParseKeys;
    }
    tableName_ = desc->tableName != nullptr ? desc->tableName : "";
    tableId_ = tableId;
    loaded_ = true;
    *table = const_cast<StringService*>(this);
    return 0;
}

void StringService::unload(void** table) {
    ++unloads_;
    if (table != nullptr && *table == token()) {
        loaded_ = false;
    }
}

const char* StringService::get(const void* token, int32_t index) const {
    if (!loaded_ || token != this || index < 0 || size_t(index) >= texts_.size()) {
        return "";
    }
    // The pointer goes into texts_, so it is valid until the next load.
    return texts_[size_t(index)].c_str();
}

std::string ExpandLineBreaks(const std::string& text) {
    static const std::string token = "#{cr}";
    std::string out;
    // The index advances by the whole token or by one character: "a#{cr}b" becomes a, a line
    // break, b.
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, token.size(), token) == 0) {
            out += '\n';
            i += token.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace refhost
