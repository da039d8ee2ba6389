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

#include "layerio/file_error.h"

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

// A manifest that cannot be read: text that is not JSON (or cut short), not an object of names,
// a value that is not a string of 8 hexadecimal digits (or nested), a manifest file that is
// missing, unreadable or too large. Its layer can still be keyed by its IDs, so a reader may set
// it aside where other faults of the file are refused.
class ManifestFault : public FileError {
public:
    using FileError::FileError;
};

// The manifest's entries sorted by name (a name given twice keeps its last ID; two names may
// share one ID: SharedIds). `where` names it in messages ("x.exr: Cryptomatte layer L: the
// manifest"). Throws ManifestFault for a manifest that cannot be read, and FileError for more
// names than the limit.
std::vector<ManifestEntry> ParseManifest(std::string_view json, const std::string& where,
                                         const ManifestLimit& limit = {});
std::vector<ManifestEntry> ParseManifest(std::istream& json, const std::string& where,
                                         const ManifestLimit& limit = {});

// Where names of `entries` share one ID (a collision of their hashes, or a writer's fault): one
// line saying which ("WHERE gives "a" and "b" the one ID 3f800000", and how many more IDs are
// shared), else "".
std::string SharedIds(const std::vector<ManifestEntry>& entries, const std::string& where);

} // namespace layerio
