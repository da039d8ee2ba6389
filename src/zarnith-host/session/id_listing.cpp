/*
 * Counts the pixels of each ID, pairs the counts with names and words the notes about names. Names
 * come from two sources: ID names, where the place in the list gives the number, and pass names,
 * looked up by number. ListIds uses the first source when it exists and the second otherwise.
 * NotInManifestNote reads only the first, UnnamedNote only the second, and PassSourceNote speaks
 * only where the second stands alone.
 */
#include "zarnith-host/session/id_listing.h"

#include <algorithm>
#include <cctype>

#include "layerio/cryptomatte_channels.h"
#include "layerio/shown_text.h"

namespace zarnith_host {
namespace {

// The most IDs a note lists by number.
constexpr size_t NoteIdsShown = 10;

// How many pixels hold each value of `ids` (an 8- or 16-bit ID channel), by value.
std::vector<size_t> PixelsById(const refhost::Channel& ids) {
    const bool eightBit = refhost::BytesPerValue(ids.dataType) == 1;
    // One slot for each value the type can hold, so a pixel's ID indexes the table without a
    // bounds check. Whatever is not one byte wide is read as 16 bits, so callers must pass no
    // other width.
    std::vector<size_t> pixels(eightBit ? 256 : 65536, 0);
    for (int32_t y = 0; y < ids.height; ++y) {
        const unsigned char* row = ids.bytes.data() + size_t(y) * size_t(ids.rowBytes);
        if (eightBit) {
            for (int32_t x = 0; x < ids.width; ++x) {
                ++pixels[row[x]];
            }
        } else {
            const auto* row16 = reinterpret_cast<const uint16_t*>(row);
            for (int32_t x = 0; x < ids.width; ++x) {
                ++pixels[row16[x]];
            }
        }
    }
    return pixels;
}

} // namespace

std::vector<NamedId> ListIds(const layerio::Layer& layer, const refhost::Channel& ids,
                             layerio::AuxKind kind) {
    const std::vector<size_t> pixels = PixelsById(ids);
    std::vector<NamedId> out;
    if (const layerio::IdNames* names = layerio::FindIdNames(layer, kind)) {
        // ID n has its name at n - 1, as 0 stands for no object. The second bound matters for an
        // 8-bit channel: of 300 names, only IDs 1 to 255 are listed.
        for (size_t id = 1; id <= names->names.size() && id < pixels.size(); ++id) {
            out.push_back({uint32_t(id), names->names[id - 1], pixels[id]});
        }
        return out;
    }
    const layerio::PassNames* passNames = layerio::FindPassNames(layer, kind);
    for (size_t id = 1; id < pixels.size(); ++id) {
        if (pixels[id] == 0) {
            continue;
        }
        const std::string* name = passNames != nullptr ? passNames->nameOf(uint32_t(id)) : nullptr;
        out.push_back({uint32_t(id), name != nullptr ? *name : std::string(), pixels[id]});
    }
    return out;
}

std::string NotInManifestNote(const layerio::Layer& layer, layerio::AuxKind kind) {
    const layerio::IdNames* names = layerio::FindIdNames(layer, kind);
    // The list also holds the unnamed IDs, so its length minus the named count is what the
    // manifest lacks: 12 entries with 10 named report 2. Where nothing at all is named, no note is
    // made.
    if (names == nullptr || names->named == 0 || names->names.size() == names->named) {
        return "";
    }
    const size_t missing = names->names.size() - names->named;
    return "note: " + layer.source + ": " + std::to_string(missing) + " rank-0 " +
           (missing == 1 ? "ID" : "IDs") + " of the frame " + (missing == 1 ? "is" : "are") +
           " not in the manifest of " + layerio::ShownText(names->layer) +
           " (listed by hex ID): damaged IDs or a partial manifest";
}

std::string UnnamedNote(const layerio::Layer& layer, layerio::AuxKind kind,
                        const std::vector<uint32_t>& ids) {
    const layerio::PassNames* p = layerio::FindPassNames(layer, kind);
    if (p == nullptr) {
        return "";
    }
    const std::string word = layerio::Info(kind).word;
    // A fault concerns the whole pass, so it replaces the check of single IDs.
    if (!p->fault.empty()) {
        return "note: " + p->fault + "; the " + word + " IDs of " + layerio::ShownText(p->pass) +
               " are left without names";
    }
    std::vector<uint32_t> unnamed;
    for (const uint32_t id : ids) {
        if (p->leftUnnamed(id)) {
            unnamed.push_back(id);
        }
    }
    // Sorting comes first because unique drops only neighbouring repeats: 7, 3, 7 becomes 3, 7.
    // The total and the singular or plural wording below rely on distinct IDs.
    std::sort(unnamed.begin(), unnamed.end());
    unnamed.erase(std::unique(unnamed.begin(), unnamed.end()), unnamed.end());
    if (unnamed.empty()) {
        return "";
    }
    std::string list;
    for (size_t i = 0; i < unnamed.size() && i < NoteIdsShown; ++i) {
        list += (i == 0 ? "" : ", ") + std::to_string(unnamed[i]);
    }
    // With 12 unnamed IDs, the ten lowest are listed, followed by ", ... (12 in all)".
    if (unnamed.size() > NoteIdsShown) {
        list += ", ... (" + std::to_string(unnamed.size()) + " in all)";
    }
    const bool one = unnamed.size() == 1;
    return "note: no name of Cryptomatte layer " + layerio::ShownText(p->layer) +
           " covers most of the pixels of " + word + (one ? " ID " : " IDs ") + list + " in " +
           layer.source + (one ? ": its name is left empty" : ": their names are left empty");
}

std::string PassSourceNote(const layerio::Layer& layer, layerio::AuxKind kind) {
    const layerio::PassNames* p = layerio::FindPassNames(layer, kind);
    // Stays silent on a fault, which UnnamedNote reports, and where ID names exist, since the IDs
    // are then Cryptomatte's own already.
    if (p == nullptr || !p->fault.empty() || layerio::FindIdNames(layer, kind) != nullptr) {
        return "";
    }
    std::string word = layerio::Info(kind).word;
    // The cast is needed because toupper is undefined for negative char values other than EOF.
    word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
    return word + " IDs are the pass indices of " + layerio::ShownText(p->pass) +
           ", named by the Cryptomatte layer " + layerio::ShownText(p->layer) +
           "; for Cryptomatte's own IDs (soft edges with Use Coverage), view with --id-source "
           "cryptomatte";
}

} // namespace zarnith_host
