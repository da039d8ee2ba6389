// A Cryptomatte manifest: a JSON object that gives each name the ID it is stored as, in 8
// hexadecimal digits ({"Sphere": "3f800000", ...}).
//
// It is read as it is parsed, with bounded memory and no recursion: a manifest is one object of
// strings, so any value nested in it (an object or an array) is refused where it begins, and
// reading stops at the first name beyond the limit. A message quotes at most MaxShownBytes of a
// name or value (shown_text.h), so that it stays one short line whatever the manifest holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace layerio {

struct ManifestEntry {
    std::string name;
    uint32_t bits = 0; // the ID's float bits (a manifest's hash with its exponent clamped)
};

// The most names a manifest may give, and what they number in messages ("object IDs").
struct ManifestLimit {
    size_t names = std::numeric_limits<size_t>::max();
    std::string ids = "IDs";
};

// The manifest's entries sorted by name (a name given twice keeps its last ID). `where` names it
// in messages ("x.exr: Cryptomatte layer L: the manifest"). Throws FileError for text that is not
// JSON, not an object, a value that is not a string of 8 hexadecimal digits, two names with one
// ID, and more names than the limit.
std::vector<ManifestEntry> ParseManifest(std::string_view json, const std::string& where,
                                         const ManifestLimit& limit = {});
std::vector<ManifestEntry> ParseManifest(std::istream& json, const std::string& where,
                                         const ManifestLimit& limit = {});

} // namespace layerio
