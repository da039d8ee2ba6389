// The objects that a render with --each or --pack writes a matte of, found over every frame of
// the range before anything is written, and the names their files and channels take.
//
// An object is an ID of the chosen kind other than 0. Over a sequence it keeps one identity: an
// ID pass's objects are their pass indices, which are the same in every frame; Cryptomatte's are
// their names, since a frame numbers its IDs by its own manifest.
//
// The file name of an object (%n in -o, the channel name in a pack) is its name made safe:
// - every run of bytes other than ASCII letters, digits, '.', '_' and '-' becomes one '_', and a
//   leading '.' or '-' becomes '_' (no hidden file, nothing that reads as a flag);
// - an object without a name (a pass ID that no Cryptomatte name covers) is "id_" and its ID;
// - a name of more than 100 bytes keeps its first 91, then '~' and its ID;
// - names that would then be equal, letter case aside (a case-insensitive file system), all take
//   '~' and their ID.
// '~' comes only from the last two rules, so that the names are distinct over all objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/layer.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {

struct EachObject {
    std::string name;       // as the file names it: a Cryptomatte name, or "" (an unnamed pass ID)
    std::string id;         // %i: the pass index, or the 8-hex-digit Cryptomatte ID
    uint32_t passIndex = 0; // an ID pass's object; 0 for Cryptomatte's
    std::string fileName;   // %n: the name made safe, distinct over the objects
};

struct EachObjects {
    bool cryptomatte = false;        // the objects are Cryptomatte names, else pass indices
    std::vector<EachObject> objects; // by pass index, or by name
};

// The most bytes of a safe name before its ID takes over.
constexpr size_t MaxFileNameBytes = 100;

// `name` made safe for a file name by the first two rules above ("" stays "").
std::string FileSafeName(const std::string& name);
// Sets every object's fileName by the rules above.
void NameFiles(std::vector<EachObject>& objects);

// The objects that the session's selection picks in some frame of its range (all but ID 0 when
// it has none). Frames whose IDs come from Cryptomatte are read from their manifests alone where
// they have one, other frames through the session. Throws as the session does for a frame that
// cannot be read, and ProgramError for a selection that picks nothing.
EachObjects FindEachObjects(LayerSession& session);

// For each object, its number in `layer` (a frame of the session), or none where the frame lacks
// it.
std::vector<std::optional<uint32_t>>
NumbersInFrame(const EachObjects& objects, const layerio::Layer& layer, layerio::AuxKind kind);

} // namespace zarnith_host
