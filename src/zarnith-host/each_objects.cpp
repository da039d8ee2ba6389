/*
 * Gathers the objects of all frames into one list, then finds each one's number in a given frame.
 * FindEachObjects walks the range; a frame of a sequence gives its objects from the manifest in
 * its header where it can, otherwise from its pixels, and both ways narrow them by the selection
 * through Chosen. The results merge into maps keyed by name or pass index, so that an object seen
 * in several frames is listed once, in key order. File names are given last, because a clash shows
 * only in the complete list. NumbersInFrame later translates that list for one loaded layer.
 */
#include "zarnith-host/each_objects.h"

#include <algorithm>
#include <map>

#include "layerio/cryptomatte_channels.h"
#include "layerio/cryptomatte_id.h"
#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/id_listing.h"

namespace zarnith_host {
namespace {

bool SafeByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Folding ASCII letters is enough, since the names passed in are already reduced to ASCII by
// FileSafeName or made of "id_" and an ID.
std::string Folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

// What one frame contributes: the objects its selection picks.
struct FrameObjects {
    std::map<std::string, std::string> names; // Cryptomatte: name -> 8-hex ID
    std::map<uint32_t, std::string> passes;   // an ID pass: index -> name ("" where unnamed)
};

// Resolves the session's selection to ID numbers for one frame. Callers look numbers up with
// binary_search, so the result has to be ascending.
std::vector<uint32_t> Chosen(LayerSession& session, const layerio::IdNames* names,
                             const std::string& source) {
    const layerio::Selection s =
        layerio::ResolveSelection(session.selection(), names, session.controls().kind(), source);
    // Over a sequence a pattern may match nothing in one frame and something in the next, so only
    // a single file is held to this check.
    if (!session.options().frames && names != nullptr) {
        layerio::PatternsMustMatch(s, *names, session.controls().kind(), source);
    }
    return s.numbers;
}

// A frame whose Cryptomatte manifest names its IDs, from its header alone; false where the frame
// has none (its IDs are then read).
bool FromManifest(LayerSession& session, int frame, FrameObjects& out) {
    const layerio::AuxKind kind = session.controls().kind();
    const std::string path = session.input().expand(frame);
    std::optional<std::vector<std::string>> listed =
        layerio::ManifestNames(path, session.request(), kind);
    if (!listed) {
        return false;
    }
    layerio::IdNames names;
    names.kind = kind;
    names.names = std::move(*listed);
    // Sort before computing the IDs: bits[i] must belong to names[i], and a name's number is its
    // place in this order plus one, which is also how the loop below reads it.
    std::sort(names.names.begin(), names.names.end());
    for (const std::string& n : names.names) {
        names.bits.push_back(layerio::CryptomatteIdBitsOfName(n));
    }
    names.named = names.names.size();
    const bool all = session.selection().empty();
    const std::vector<uint32_t> chosen =
        all ? std::vector<uint32_t>{} : Chosen(session, &names, path);
    for (uint32_t n = 1; n <= names.names.size(); ++n) {
        if (all || std::binary_search(chosen.begin(), chosen.end(), n)) {
            out.names.emplace(names.names[n - 1], layerio::HexId(names.bits[n - 1]));
        }
    }
    return true;
}

// Loads the whole frame through the session and lists the IDs in its channel; throws when the
// layer has no channel of the session's kind.
void FromPixels(LayerSession& session, int frame, FrameObjects& out) {
    const layerio::AuxKind kind = session.controls().kind();
    const std::shared_ptr<layerio::Layer> layer = session.frame(frame);
    const layerio::AuxKindInfo& k = layerio::Info(kind);
    const refhost::Channel* ids = layer->find(k.channelType);
    if (ids == nullptr) {
        throw ProgramError(layer->source + " has no " + k.title + " channel (" + k.flag +
                           "; recognised: " + k.fileNames + ") and no Cryptomatte layer of " +
                           k.word + " IDs: --each and --pack have no object to matte");
    }
    const layerio::IdNames* names = layerio::FindIdNames(*layer, kind);
    const bool all = session.selection().empty();
    const std::vector<uint32_t> chosen =
        all ? std::vector<uint32_t>{} : Chosen(session, names, layer->source);
    for (const NamedId& id : ListIds(*layer, *ids, kind)) {
        if (!all && !std::binary_search(chosen.begin(), chosen.end(), id.id)) {
            continue;
        }
        // Cryptomatte numbers count from 1, so number 1 has its ID in bits[0].
        if (names != nullptr) {
            out.names.emplace(id.name, layerio::HexId(names->bits[id.id - 1]));
        } else {
            // Indexing the map creates the entry even when the name is empty, which is what keeps
            // unnamed objects. The first name that isn't empty stays.
            std::string& name = out.passes[id.id];
            if (name.empty()) {
                name = id.name;
            }
        }
    }
}

} // namespace

// Works on bytes, so a letter of several UTF-8 bytes becomes one '_'. An underscore already in the
// name also absorbs the unsafe bytes after it: "a_/b" gives "a_b". The first character is checked
// last, on the finished text: "-x y" becomes "-x_y", then "_x_y".
std::string FileSafeName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (SafeByte(c)) {
            out += c;
        } else if (out.empty() || out.back() != '_') {
            out += '_';
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '-')) {
        out.front() = '_';
    }
    return out;
}

// Needs two passes: the first sets and counts the names, the second marks the clashes. "Tree" and
// "tree" share one folded key with a count of 2, so both get their ID, whichever comes first.
void NameFiles(std::vector<EachObject>& objects) {
    std::map<std::string, int> uses; // folded safe name: how many objects take it
    for (EachObject& o : objects) {
        o.fileName = o.name.empty() ? "id_" + o.id : FileSafeName(o.name);
        if (o.fileName.size() > MaxFileNameBytes) {
            // With an 8-digit hex ID this comes to 91 + 1 + 8 = 100 bytes. The name is ASCII by
            // now, so the cut can't split a character.
            o.fileName = o.fileName.substr(0, MaxFileNameBytes - 9) + "~" + o.id;
        }
        ++uses[Folded(o.fileName)];
    }
    for (EachObject& o : objects) {
        if (uses[Folded(o.fileName)] > 1) {
            o.fileName += "~" + o.id;
        }
    }
}

EachObjects FindEachObjects(LayerSession& session) {
    const FrameRange range = session.range();
    FrameObjects all;
    bool cryptomatte = false;
    for (int i = 0; i < range.count(); ++i) {
        const int frame = range.first + i;
        FrameObjects here;
        // FromManifest leaves `here` untouched when it returns false, so FromPixels starts from an
        // empty set.
        if (session.options().frames && FromManifest(session, frame, here)) {
            cryptomatte = true;
        } else {
            FromPixels(session, frame, here);
            cryptomatte = cryptomatte || !here.names.empty();
        }
        // merge keeps the entry already present, so a name seen again in a later frame changes
        // nothing.
        all.names.merge(here.names);
        for (const auto& [index, name] : here.passes) {
            std::string& kept = all.passes[index];
            if (kept.empty()) {
                kept = name;
            }
        }
    }
    EachObjects out;
    out.cryptomatte = cryptomatte || !all.names.empty();
    for (const auto& [name, hex] : all.names) {
        out.objects.push_back({name, hex, 0, ""});
    }
    for (const auto& [index, name] : all.passes) {
        out.objects.push_back({name, std::to_string(index), index, ""});
    }
    // Checked after the last frame: a selection may pick nothing in some frames as long as it
    // picks an object in one of them.
    if (out.objects.empty()) {
        throw ProgramError(session.options().input + (session.selection().empty()
                                                          ? ": no object (ID other than 0) to matte"
                                                          : ": the selection picks no object"));
    }
    NameFiles(out.objects);
    return out;
}

std::vector<std::optional<uint32_t>>
NumbersInFrame(const EachObjects& objects, const layerio::Layer& layer, layerio::AuxKind kind) {
    std::vector<std::optional<uint32_t>> out;
    const layerio::IdNames* names = layerio::FindIdNames(layer, kind);
    for (const EachObject& o : objects.objects) {
        if (!objects.cryptomatte) {
            // A pass index means the same object in every frame, so it is returned without looking
            // into the layer.
            out.push_back(o.passIndex);
        } else if (names != nullptr) {
            out.push_back(names->numberOf(o.name));
        } else {
            // An empty entry still holds the object's place: the result must line up with
            // `objects.objects` by position.
            out.push_back(std::nullopt);
        }
    }
    return out;
}

} // namespace zarnith_host
