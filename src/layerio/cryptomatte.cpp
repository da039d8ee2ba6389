/*
 * Finds the Cryptomatte layers that an EXR's headers declare, opens one of them, and builds the
 * header attributes for writing one. A layer from ListCryptomatteLayers is passed to
 * OpenCryptomatte, which checks its hash and conversion, loads the manifest from the header or
 * from a file beside the EXR, and then pairs the layer's channels into ranks. Two kinds of error
 * keep separate paths: a ManifestFault costs the layer only its names, while a FileError ends the
 * opening.
 */
#include "layerio/cryptomatte.h"

#include <ImfHeader.h>
#include <ImfStringAttribute.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "layerio/file_error.h"
#include "layerio/id_trust.h"
#include "layerio/murmur_hash3.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

constexpr const char* AttributePrefix = "cryptomatte/";
constexpr const char* KnownHash = "MurmurHash3_32";
constexpr const char* KnownConversion = "uint32_to_float32";
// A manifest file larger than this is refused before it is read.
constexpr std::uintmax_t MaxManifestBytes = std::uintmax_t(64) << 20;

// The value of a string attribute, or nullptr.
const std::string* StringAttribute(const Imf::Header& header, const std::string& name) {
    // Null both when the attribute is missing and when it has another type. The pointer returned
    // below points into the header, so it lasts no longer than the header does.
    const auto* a = header.findTypedAttribute<Imf::StringAttribute>(name);
    return a == nullptr ? nullptr : &a->value();
}

// The manifest file beside the EXR, opened for reading (its text is parsed as it is read).
std::ifstream OpenManifestFile(const std::string& exrPath, const std::string& where,
                               const std::string& relative) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(exrPath, ec).parent_path(), ec);
    // Both paths are made canonical before they are compared, so that links and ".." steps are
    // resolved first. With the EXR in /a/b, "../m.json" becomes /a/m.json, whose path relative to
    // the folder begins with "..". An absolute manif_file replaces the folder in the join and
    // meets the same test.
    const fs::path target = fs::weakly_canonical(folder / fs::path(relative), ec);
    const fs::path inside = target.lexically_relative(folder);
    // This is a FileError, not a ManifestFault, so OpenCryptomatte does not catch it and the layer
    // is refused rather than opened without names.
    if (ec || inside.empty() || *inside.begin() == "..") {
        throw FileError(where + ": manif_file " + ShownText(relative) +
                        " lies outside the file's folder");
    }
    if (!fs::is_regular_file(target, ec)) {
        throw ManifestFault(where + ": manif_file " + ShownText(relative) + " is missing");
    }
    // When the size cannot be read, file_size returns the largest uintmax_t, so that case is
    // refused here too.
    if (fs::file_size(target, ec) > MaxManifestBytes) {
        throw ManifestFault(where + ": manif_file " + ShownText(relative) + " is larger than " +
                            std::to_string(MaxManifestBytes >> 20) + " MB");
    }
    std::ifstream in(target, std::ios::binary);
    if (!in) {
        throw ManifestFault(where + ": manif_file " + ShownText(relative) + " cannot be read");
    }
    return in;
}

// The channel of `layer` + two digits + "." + one of the spellings of a component.
const ExrChannel* FindComponent(const ExrInput& file, const std::string& prefix, int component) {
    // Indexed by component, 0 to 3 for R, G, B and A; when a file holds several spellings, the
    // leftmost wins.
    static const char* const spellings[4][3] = {
        {"R", "r", "red"}, {"G", "g", "green"}, {"B", "b", "blue"}, {"A", "a", "alpha"}};
    for (const char* s : spellings[component]) {
        if (const ExrChannel* c = file.find(prefix + s)) {
            return c;
        }
    }
    return nullptr;
}

// Layer 0 of "Obj" gives "Obj00." and layer 12 gives "Obj12.". Only two digits are kept, which
// suffices because RankLayerCount returns at most 100, so the last layer is 99.
std::string RankPrefix(const std::string& name, int layer) {
    const char digits[3] = {char('0' + layer / 10 % 10), char('0' + layer % 10), 0};
    return name + digits + ".";
}

// The number of rank layers that the channels suggest: one more than the highest <name>NN.
int RankLayerCount(const ExrInput& file, const std::string& name) {
    int count = 0;
    for (const ExrChannel& c : file.channels()) {
        const std::string& n = c.name;
        // The size test leaves room for two digits, the dot and at least one more character, so
        // the indexing below stays inside the string. "Obj02.R" raises the count to 3.
        if (n.size() > name.size() + 3 && n.compare(0, name.size(), name) == 0 &&
            std::isdigit(static_cast<unsigned char>(n[name.size()])) &&
            std::isdigit(static_cast<unsigned char>(n[name.size() + 1])) &&
            n[name.size() + 2] == '.') {
            count = std::max(count, (n[name.size()] - '0') * 10 + (n[name.size() + 1] - '0') + 1);
        }
    }
    return count;
}

// Ranks come out in order: layer l gives rank 2l from R and G, and rank 2l + 1 from B and A.
// `untrusted` receives the first storage fault found among the ID channels and is otherwise left
// as it was.
std::vector<CryptomatteRank> FindRanks(const ExrInput& file, const std::string& name,
                                       const std::string& where, std::string& untrusted) {
    // At least one layer is asked for, so a file with no rank channels fails below with a message
    // naming layer 00. A gap fails as well: with 00 and 02 present the count is 3, and 01 is
    // reported as lacking.
    const int layers = std::max(1, RankLayerCount(file, name));
    std::vector<CryptomatteRank> ranks;
    for (int l = 0; l < layers; ++l) {
        const std::string prefix = RankPrefix(name, l);
        const ExrChannel* c[4] = {};
        for (int i = 0; i < 4; ++i) {
            c[i] = FindComponent(file, prefix, i);
            if (c[i] == nullptr) {
                throw FileError(where + " lacks its rank layer " +
                                ShownText(prefix.substr(0, prefix.size() - 1)) + " (channels " +
                                ShownText(prefix) + "R, G, B and A)");
            }
        }
        // Only R and B hold IDs; G and A are coverage, whose storage is not checked.
        for (const int i : {0, 2}) {
            if (untrusted.empty()) {
                untrusted = CryptomatteIdStorageFault(file, *c[i]);
            }
        }
        ranks.push_back({c[0]->name, c[1]->name});
        ranks.push_back({c[2]->name, c[3]->name});
    }
    return ranks;
}

} // namespace

std::vector<CryptomatteLayer> ListCryptomatteLayers(const ExrInput& file) {
    // The map puts the result in key order, whatever the order of parts and attributes.
    std::map<std::string, CryptomatteLayer> byKey;
    const size_t prefix = std::strlen(AttributePrefix);
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header& header = file.header(part);
        for (auto it = header.begin(); it != header.end(); ++it) {
            const std::string name = it.name();
            const auto* value = dynamic_cast<const Imf::StringAttribute*>(&it.attribute());
            // The prefix has 12 characters and "/name" has 5, so a name must be longer than 17 to
            // leave a key of at least one character. "cryptomatte/542cafa/name" has 24, which
            // leaves the 7 of "542cafa".
            if (value == nullptr || name.size() <= prefix + 5 ||
                name.compare(0, prefix, AttributePrefix) != 0 ||
                name.compare(name.size() - 5, 5, "/name") != 0) {
                continue;
            }
            const std::string key = name.substr(prefix, name.size() - prefix - 5);
            // A slash inside the key means a deeper attribute path, not a layer. Parts are visited
            // in ascending order, so keeping the first entry keeps the lowest part's declaration.
            if (key.find('/') == std::string::npos && byKey.count(key) == 0) {
                byKey[key] = {key, value->value(), part};
            }
        }
    }
    std::vector<CryptomatteLayer> layers;
    for (auto& [key, layer] : byKey) {
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::vector<std::pair<std::string, std::string>>
CryptomatteAttributes(const std::string& name, const std::vector<std::string>& names) {
    nlohmann::json manifest = nlohmann::json::object();
    for (const std::string& n : names) {
        // A name given twice writes the same member again, so it appears once in the manifest.
        manifest[n] = HexId(CryptomatteIdBitsOfName(n));
    }
    const std::string base = AttributePrefix + HexId(MurmurHash3_32(name)).substr(0, 7) + "/";
    return {{base + "name", name},
            {base + "hash", KnownHash},
            {base + "conversion", KnownConversion},
            {base + "manifest", manifest.dump()}};
}

Cryptomatte OpenCryptomatte(const ExrInput& file, const CryptomatteLayer& layer,
                            const ManifestLimit& limit) {
    const Imf::Header& header = file.header(layer.part);
    const std::string base = std::string(AttributePrefix) + layer.key + "/";
    const std::string where = file.path() + ": Cryptomatte layer " + ShownText(layer.name);
    const std::string* hash = StringAttribute(header, base + "hash");
    // A missing hash attribute is accepted and taken to be the known one; only a different value
    // is refused. The conversion below is treated alike.
    if (hash != nullptr && *hash != KnownHash) {
        throw FileError(where + " uses the hash " + ShownText(*hash) + "; zarnith-host knows " +
                        KnownHash);
    }
    const std::string* conversion = StringAttribute(header, base + "conversion");
    if (conversion != nullptr && *conversion != KnownConversion) {
        throw FileError(where + " uses the conversion " + ShownText(*conversion) +
                        "; zarnith-host knows " + KnownConversion);
    }
    Cryptomatte c;
    c.layer = layer;
    // A manifest that cannot be read is set aside: the layer is keyed by its IDs, as the
    // format asks of readers, and the fault is kept for a warning.
    try {
        // A manifest in the header takes precedence, and manif_file is looked at only when there
        // is none. With neither, the manifest stays empty and no fault is recorded.
        if (const std::string* manifest = StringAttribute(header, base + "manifest")) {
            c.manifest = ParseManifest(*manifest, where + ": the manifest", limit);
            c.sharedIds = SharedIds(c.manifest, where + ": the manifest");
        } else if (const std::string* sidecar = StringAttribute(header, base + "manif_file")) {
            std::ifstream in = OpenManifestFile(file.path(), where, *sidecar);
            const std::string named = where + ": the manifest " + ShownText(*sidecar);
            c.manifest = ParseManifest(in, named, limit);
            c.sharedIds = SharedIds(c.manifest, named);
        }
    } catch (const ManifestFault& e) {
        // Cleared so that a fault raised after the manifest was assigned still leaves it empty, as
        // a set manifestFault promises.
        c.manifest.clear();
        c.manifestFault = e.what();
    }
    // Outside the try block, because a layer without its rank channels cannot be used at all,
    // unlike one without names.
    c.ranks = FindRanks(file, layer.name, where, c.untrustedIds);
    return c;
}

} // namespace layerio
