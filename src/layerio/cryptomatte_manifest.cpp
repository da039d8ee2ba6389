/*
 * Turns a manifest's JSON text into name and ID entries sorted by name, and describes names that
 * share an ID. Both ParseManifest overloads go through Parse, which hands the text to the JSON
 * library's event parser with a ManifestReader as its handler. The reader keeps the latest key
 * until its value arrives, then stores the pair or records a fault and returns false, which ends
 * parsing. Parse looks at that fault once parsing is over and picks the exception. SharedIds works
 * separately, on entries already parsed.
 */
#include "layerio/cryptomatte_manifest.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "layerio/cryptomatte_id.h"
#include "layerio/file_error.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// On a bad digit `bits` is left holding the digits before it, so callers may use it only when this
// returns true.
bool ParseHexId(std::string_view text, uint32_t& bits) {
    if (text.size() != 8) {
        return false;
    }
    bits = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // Each digit shifts the earlier ones up by four bits: "3f800000" starts as 3, then 0x3f,
        // and ends as 0x3f800000. Eight digits fill the 32 bits exactly, so none is shifted out.
        bits = bits << 4 | uint32_t(digit);
    }
    return true;
}

// Takes the parser's events: the opening of the one object, then a key and a value at a time. The
// first fault stops the parser (a handler's false) with its message kept.
class ManifestReader : public nlohmann::json::json_sax_t {
public:
    // Both arguments are kept as references, so they must outlive the reader.
    ManifestReader(const std::string& where, const ManifestLimit& limit)
        : where_(where), limit_(limit) {}

    // Moves the entries out, hence callable only on an rvalue; the reader holds none of use
    // afterwards.
    std::vector<ManifestEntry> entries() && { return std::move(entries_); }
    const std::optional<std::string>& fault() const { return fault_; }
    bool beyondLimit() const { return beyondLimit_; }

    bool null() override { return scalar("null"); }
    bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
    bool number_float(number_float_t, const string_t& text) override {
        return scalar(ShownText(text));
    }
    bool binary(binary_t&) override { return scalar("(binary)"); }
    bool string(string_t& value) override {
        uint32_t bits = 0;
        if (!inObject_ || !ParseHexId(value, bits)) {
            return scalar(QuotedText(value));
        }
        // Some writers give the hash itself rather than its float's bits: the two differ where
        // the hash's exponent bits are 0 or 255, which the pixels hold clamped.
        return add(CryptomatteIdBits(bits));
    }
    bool start_object(std::size_t) override { return open("an object"); }
    bool start_array(std::size_t) override { return open("an array"); }
    // Only the outer object gets this far, since a nested one already stopped the parser in open.
    bool end_object() override { return true; }
    bool end_array() override { return true; }
    // The name is held for the value event that follows, where add stores it and the messages
    // quote it.
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
        // The library's message ends with the token it last read, which may be long.
        return fail(where_ + " is not JSON (" + ShownText(e.what(), 2 * MaxShownBytes) + ")");
    }

private:
    bool fail(std::string message) {
        fault_ = std::move(message);
        return false;
    }
    bool notAnObject() { return fail(where_ + " is not a JSON object of names and IDs"); }
    bool open(const char* what) {
        if (!inObject_ && !opened_ && std::string_view(what) == "an object") {
            inObject_ = opened_ = true;
            return true;
        }
        if (!inObject_) {
            return notAnObject();
        }
        return fail(where_ + " gives " + QuotedText(key_) + " " + what +
                    ", not an ID of 8 hexadecimal digits");
    }
    bool scalar(const std::string& shown) {
        if (!inObject_) {
            return notAnObject();
        }
        return fail(where_ + " gives " + QuotedText(key_) + " the ID " + shown +
                    ", not 8 hexadecimal digits");
    }
    bool add(uint32_t bits) {
        // The map holds each name's place in entries_, taken before the push below, so a repeated
        // name is found without a search. With a, b, a the third value overwrites entry 0 and the
        // size stays 2.
        const auto [at, added] = byName_.emplace(key_, entries_.size());
        if (!added) {
            entries_[at->second].bits = bits;
            return true;
        }
        // Tested after the repeat case, so at a limit of 2 a second "a" is still accepted while a
        // third distinct name is refused.
        if (entries_.size() == limit_.names) {
            beyondLimit_ = true;
            return fail(where_ + " names more than the " + std::to_string(limit_.names) + " " +
                        limit_.ids + " that can be chosen");
        }
        entries_.push_back({key_, bits});
        return true;
    }

    const std::string& where_;
    const ManifestLimit& limit_;
    bool opened_ = false;
    bool inObject_ = false;
    std::string key_;
    std::vector<ManifestEntry> entries_;
    std::unordered_map<std::string, size_t> byName_;
    std::optional<std::string> fault_;
    bool beyondLimit_ = false;
};

template <typename Input>
std::vector<ManifestEntry> Parse(Input&& input, const std::string& where,
                                 const ManifestLimit& limit) {
    ManifestReader reader(where, limit);
    const bool parsed = nlohmann::json::sax_parse(std::forward<Input>(input), &reader);
    if (reader.fault()) {
        // Too many names is thrown as the base class, so a caller that catches ManifestFault to
        // set a manifest aside does not swallow it.
        if (reader.beyondLimit()) {
            throw FileError(*reader.fault());
        }
        throw ManifestFault(*reader.fault());
    }
    if (!parsed) {
        throw ManifestFault(where + " is not JSON");
    }
    std::vector<ManifestEntry> entries = std::move(reader).entries();
    // Names are unique by now, so the order is fully determined although std::sort is not stable.
    std::sort(entries.begin(), entries.end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.name < b.name; });
    return entries;
}

} // namespace

std::string SharedIds(const std::vector<ManifestEntry>& entries, const std::string& where) {
    // Points into `entries`, and keeps the first entry seen for each ID as the one later entries
    // are compared with.
    std::map<uint32_t, const ManifestEntry*> byId;
    std::string first;
    size_t shared = 0;
    for (const ManifestEntry& e : entries) {
        const auto [at, added] = byId.emplace(e.bits, &e);
        if (!added) {
            if (first.empty()) {
                first = where + " gives " + QuotedText(at->second->name) + " and " +
                        QuotedText(e.name) + " the one ID " + HexId(e.bits);
            }
            // Counts each entry after the first with its ID: if a, b and c share one, this reaches
            // 2, the message quotes a and b, and the suffix reports 1 more.
            ++shared;
        }
    }
    if (shared > 1) {
        first += " (and " + std::to_string(shared - 1) + " more names share an ID)";
    }
    return first;
}

std::vector<ManifestEntry> ParseManifest(std::string_view json, const std::string& where,
                                         const ManifestLimit& limit) {
    return Parse(json, where, limit);
}

std::vector<ManifestEntry> ParseManifest(std::istream& json, const std::string& where,
                                         const ManifestLimit& limit) {
    return Parse(json, where, limit);
}

} // namespace layerio
