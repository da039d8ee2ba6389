#include "layerio/cryptomatte_channels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "layerio/file_error.h"
#include "layerio/layer.h"
#include "layerio/layer_file.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// Object and material layers by the ending of their declared names.
const char* LayerEnding(AuxKind kind) {
    return kind == AuxKind::Material ? "CryptoMaterial" : "CryptoObject";
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// `name` is `wanted`, or `wanted` after a view layer's prefix ("ViewLayer.CryptoAsset").
bool NamesLayer(const std::string& name, const std::string& wanted) {
    return name == wanted || (EndsWith(name, wanted) && name.size() > wanted.size() &&
                              name[name.size() - wanted.size() - 1] == '.');
}

size_t CommonBeginning(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

const CryptomatteLayer* ChooseLayer(const std::vector<CryptomatteLayer>& layers, AuxKind kind,
                                    const std::string& requested, const std::string& colourName,
                                    const std::string& path) {
    const CryptomatteLayer* best = nullptr;
    size_t bestShared = 0;
    for (const CryptomatteLayer& l : layers) {
        const bool fits =
            requested.empty() ? EndsWith(l.name, LayerEnding(kind)) : NamesLayer(l.name, requested);
        const size_t shared = CommonBeginning(l.name, colourName);
        if (fits && (best == nullptr || shared > bestShared)) {
            best = &l;
            bestShared = shared;
        }
    }
    if (best == nullptr && !requested.empty()) {
        // The first names, as many as a short line holds, and how many there are when that is
        // not all of them.
        std::string known;
        for (const CryptomatteLayer& l : layers) {
            if (known.size() > 2 * MaxShownBytes) {
                known = std::to_string(layers.size()) + ": " + known + ", ...";
                break;
            }
            known += (known.empty() ? "" : ", ") + ShownText(l.name);
        }
        throw FileError("--crypto-layer " + ShownText(requested) + ": " + path +
                        " has no Cryptomatte layer of that name (" +
                        (known.empty() ? std::string("it has none") : "it has " + known) + ")");
    }
    return best;
}

std::string FloatText(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

uint32_t BitsOf(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Whether a rank-0 sample names an object: some coverage, and an ID other than 0 (no object).
bool Covered(float id, float coverage) {
    return coverage > 0.0f && id != 0.0f;
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace

std::optional<uint32_t> IdNames::numberOf(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return uint32_t(i + 1);
        }
    }
    // Without a manifest entry, the name's own hash.
    const uint32_t wanted = CryptomatteIdBitsOfName(name);
    for (size_t i = named; i < bits.size(); ++i) {
        if (bits[i] == wanted) {
            return uint32_t(i + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string> IdNames::nearest(const std::string& name, size_t count) const {
    std::vector<std::pair<size_t, const std::string*>> ranked;
    for (const std::string& n : names) {
        ranked.emplace_back(EditDistance(name, n), &n);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (size_t i = 0; i < ranked.size() && i < count; ++i) {
        out.push_back(*ranked[i].second);
    }
    return out;
}

uint32_t SelectableNames(AuxKind kind, const CryptomatteRequest& request) {
    return kind == AuxKind::Material ? Info(AuxKind::Material).maxId
                                     : std::min(request.objectLimit, Info(AuxKind::Object).maxId);
}

IdSourcePlan PlanIdSources(const ExrInput& file, const std::vector<std::string>& channelNames,
                           const LayerRequest& request, const std::string& colourName) {
    // Naming a Cryptomatte layer asks for Cryptomatte.
    CryptomatteRequest cr = request.cryptomatte;
    if (cr.source == IdSource::Auto && !cr.layer.empty()) {
        cr.source = IdSource::Cryptomatte;
    }
    const std::string& path = file.path();
    const std::vector<CryptomatteLayer> layers = cr.source == IdSource::Index
                                                     ? std::vector<CryptomatteLayer>()
                                                     : ListCryptomatteLayers(file);
    const bool coverageWanted = std::find(request.kinds.begin(), request.kinds.end(),
                                          AuxKind::Coverage) != request.kinds.end();
    bool coveragePlanned = false;
    IdSourcePlan plan;
    for (const AuxKind kind : request.kinds) {
        if (kind == AuxKind::Coverage) {
            continue;
        }
        std::optional<std::string> pass;
        if (cr.source != IdSource::Cryptomatte) {
            pass = ChooseAuxChannel(kind, channelNames, RequestedChannelName(request, kind),
                                    colourName, path);
        }
        const CryptomatteLayer* layer = cr.source == IdSource::Index
                                            ? nullptr
                                            : ChooseLayer(layers, kind, cr.layer, colourName, path);
        bool fromCryptomatte = false;
        if (cr.source == IdSource::Cryptomatte) {
            if (layer == nullptr) {
                throw FileError(path + " has no Cryptomatte layer of " + Info(kind).word +
                                " IDs (one whose name ends in " + LayerEnding(kind) +
                                ", or --crypto-layer)");
            }
            fromCryptomatte = true;
        } else if (cr.source == IdSource::Auto) {
            fromCryptomatte = !pass && layer != nullptr;
        }
        bool withCoverage = false;
        if (coverageWanted && !coveragePlanned) {
            coveragePlanned = true;
            if (fromCryptomatte) {
                withCoverage = true;
            } else {
                plan.fileKinds.push_back(AuxKind::Coverage);
                // Coverage never changes where the IDs come from: an ID pass without a coverage
                // channel renders hard edges, as the plug-in does without one.
                if (pass && layer != nullptr &&
                    !ChooseAuxChannel(AuxKind::Coverage, channelNames, request.coverageChannel,
                                      colourName, path)) {
                    plan.note = "note: " + path + " has an " + Info(kind).title + " pass (" +
                                ShownText(*pass) +
                                ") but no coverage channel: Use Coverage has nothing to weight "
                                "the edges with; --id-source cryptomatte gives soft edges from its "
                                "Cryptomatte layer " +
                                ShownText(layer->name) + ", numbered by name";
                }
            }
        }
        if (fromCryptomatte) {
            const AuxKindInfo& k = Info(kind);
            plan.cryptomatte.push_back({OpenCryptomatte(file, *layer,
                                                        {SelectableNames(kind, request.cryptomatte),
                                                         std::string(k.word) + " IDs"}),
                                        kind, withCoverage});
        } else {
            plan.fileKinds.push_back(kind);
        }
    }
    if (coverageWanted && !coveragePlanned) {
        plan.fileKinds.push_back(AuxKind::Coverage);
    }
    return plan;
}

CryptomatteChannels::CryptomatteChannels(IdSourcePlan::FromCryptomatte plan,
                                         const CryptomatteRequest& request, int32_t width,
                                         int32_t height)
    : plan_(std::move(plan)), limit_(SelectableNames(plan_.kind, request)), width_(width),
      height_(height) {}

void CryptomatteChannels::addSlices(const ExrInput& file,
                                    std::map<int, std::vector<ExrSlice>>& slices) {
    const size_t count = size_t(width_) * size_t(height_);
    const size_t row = size_t(width_) * sizeof(float);
    ids_.assign(count, 0.0f);
    coverage_.assign(count, 0.0f);
    const CryptomatteRank& rank0 = plan_.source.ranks.front();
    slices[file.find(rank0.id)->part].push_back(
        {rank0.id, Imf::FLOAT, reinterpret_cast<char*>(ids_.data()), sizeof(float), row});
    slices[file.find(rank0.coverage)->part].push_back({rank0.coverage, Imf::FLOAT,
                                                       reinterpret_cast<char*>(coverage_.data()),
                                                       sizeof(float), row});
}

void CryptomatteChannels::finish(Layer& layer) {
    const Cryptomatte& source = plan_.source;
    const CryptomatteRank& rank0 = source.ranks.front();
    const size_t count = ids_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(ids_[i])) {
            throw FileError(layer.source + ": channel " + ShownText(rank0.id) + " holds " +
                            FloatText(ids_[i]) + " at pixel (" +
                            std::to_string(i % size_t(width_)) + ", " +
                            std::to_string(i / size_t(width_)) + "), which is no Cryptomatte ID");
        }
    }

    // Numbers: the manifest's names in order, then the IDs it does not name.
    IdNames names;
    names.kind = plan_.kind;
    names.layer = source.layer.name;
    std::unordered_map<uint32_t, uint32_t> numberOf;
    for (const ManifestEntry& e : source.manifest) {
        names.names.push_back(e.name);
        names.bits.push_back(e.bits);
        numberOf.emplace(e.bits, uint32_t(names.names.size()));
    }
    names.named = names.names.size();
    std::vector<uint32_t> unnamed;
    uint32_t seen = 0; // neighbours mostly share their ID: look each run up once
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = BitsOf(ids_[i]);
        if (Covered(ids_[i], coverage_[i]) && bits != seen) {
            seen = bits;
            if (numberOf.emplace(bits, 0).second) {
                unnamed.push_back(bits);
            }
        }
    }
    std::sort(unnamed.begin(), unnamed.end());
    for (const uint32_t bits : unnamed) {
        names.names.push_back(HexId(bits));
        names.bits.push_back(bits);
        numberOf[bits] = uint32_t(names.names.size());
    }
    if (names.names.size() > limit_) {
        const AuxKindInfo& k = Info(plan_.kind);
        throw FileError(layer.source + ": Cryptomatte layer " + ShownText(source.layer.name) +
                        " has " + std::to_string(names.names.size()) + " " + k.word + " IDs (" +
                        std::to_string(names.named) + " in its manifest), more than the " +
                        std::to_string(limit_) + " that can be chosen");
    }

    const AuxKindInfo& k = Info(plan_.kind);
    refhost::Channel ids =
        refhost::MakeChannel(k.channelType, k.dataType, width_, height_, rank0.id);
    auto* ids16 = reinterpret_cast<uint16_t*>(ids.bytes.data());
    uint32_t lastBits = 0, lastNumber = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t number = 0;
        if (Covered(ids_[i], coverage_[i])) {
            const uint32_t bits = BitsOf(ids_[i]);
            if (bits != lastBits || lastNumber == 0) {
                lastBits = bits;
                lastNumber = numberOf.at(bits);
            }
            number = lastNumber;
        }
        if (plan_.kind == AuxKind::Material) {
            ids.bytes[i] = uint8_t(number);
        } else {
            ids16[i] = uint16_t(number);
        }
    }
    layer.channels.push_back(std::move(ids));

    if (plan_.coverage) {
        refhost::Channel coverage =
            refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, width_, height_, rank0.coverage);
        auto* out = reinterpret_cast<float*>(coverage.bytes.data());
        for (int32_t y = 0; y < height_; ++y) {
            const PixelF32* p = layer.colour.pixels<PixelF32>(y);
            const size_t row = size_t(y) * size_t(width_);
            for (int32_t x = 0; x < width_; ++x) {
                const float a = p[x].alpha;
                const float share = a > 0.0f ? coverage_[row + size_t(x)] / a : 0.0f;
                out[row + size_t(x)] = share > 0.0f ? std::min(share, 1.0f) : 0.0f;
            }
        }
        layer.channels.push_back(std::move(coverage));
    }
    layer.idNames.push_back(std::move(names));
}

const IdNames* FindIdNames(const Layer& layer, AuxKind kind) {
    for (const IdNames& n : layer.idNames) {
        if (n.kind == kind) {
            return &n;
        }
    }
    return nullptr;
}

} // namespace layerio
