/*
 * Decides for each requested ID kind whether its IDs are read from an ID pass or a Cryptomatte
 * layer, and records the choice in a plan. PlanIdSources walks the kinds in request order;
 * ChooseLayer picks among the Cryptomatte layers, and local lambdas add the coverage channel, the
 * naming layer and the storage warnings. Coverage is tied to the first ID kind met, so the order
 * of the kinds matters. A fault ends as an exception, a warning in the plan, or the fault text of
 * a naming entry.
 */
#include "layerio/id_source_plan.h"

#include <algorithm>

#include "layerio/file_error.h"
#include "layerio/id_trust.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// Object and material layers by the ending of their declared names.
const char* LayerEnding(AuxKind kind) {
    return kind == AuxKind::Material ? "CryptoMaterial" : "CryptoObject";
}

// `name` is `wanted`, or `wanted` after a view layer's prefix ("ViewLayer.CryptoAsset").
bool NamesLayer(const std::string& name, const std::string& wanted) {
    // The length test guards the index of the character before the ending. That character must be
    // a dot: "MyCryptoAsset" does not match "CryptoAsset".
    return name == wanted || (name.ends_with(wanted) && name.size() > wanted.size() &&
                              name[name.size() - wanted.size() - 1] == '.');
}

size_t CommonBeginning(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Among the layers that fit, the one whose name shares the longest beginning with the colour's
// wins, and the earlier one on a tie. For a colour named "ViewLayer2.Combined",
// "ViewLayer.CryptoObject" shares 9 characters and "ViewLayer2.CryptoObject" 12, so the second is
// chosen. No fit gives nullptr, or a FileError when a layer was requested by name. The pointer
// leads into layers, which must outlive it.
const CryptomatteLayer* ChooseLayer(const std::vector<CryptomatteLayer>& layers, AuxKind kind,
                                    const std::string& requested, const std::string& colourName,
                                    const std::string& path) {
    const CryptomatteLayer* best = nullptr;
    size_t bestShared = 0;
    for (const CryptomatteLayer& l : layers) {
        const bool fits =
            requested.empty() ? l.name.ends_with(LayerEnding(kind)) : NamesLayer(l.name, requested);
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

} // namespace

uint32_t SelectableNames(AuxKind kind, const CryptomatteRequest& request) {
    // objectLimit binds objects only, and cannot raise them above their channel's maxId.
    return kind == AuxKind::Material ? Info(AuxKind::Material).maxId
                                     : std::min(request.objectLimit, Info(AuxKind::Object).maxId);
}

IdSourcePlan PlanIdSources(const ExrInput& file, const std::vector<std::string>& channelNames,
                           const LayerRequest& request, const std::string& colourName) {
    // Naming a Cryptomatte layer asks for Cryptomatte.
    CryptomatteRequest cr = request.cryptomatte;
    // From here on a named layer leaves the ID passes out of the choice. An explicit Index is not
    // overridden by the name.
    if (cr.source == IdSource::Auto && !cr.layer.empty()) {
        cr.source = IdSource::Cryptomatte;
    }
    const std::string& path = file.path();
    // ID passes alone, without naming, need no layers, so the listing is skipped.
    const std::vector<CryptomatteLayer> layers = cr.source == IdSource::Index && !cr.namePasses
                                                     ? std::vector<CryptomatteLayer>()
                                                     : ListCryptomatteLayers(file);
    const bool coverageWanted = std::find(request.kinds.begin(), request.kinds.end(),
                                          AuxKind::Coverage) != request.kinds.end();
    bool coveragePlanned = false;
    IdSourcePlan plan;
    // IDs that storage may have changed: refused, or a warning where the request allows them.
    const auto judge = [&](const std::string& fault) {
        if (fault.empty()) {
            return;
        }
        if (!request.allowLossyIds) {
            throw UntrustedIds(fault);
        }
        plan.warnings.push_back("warning: " + fault);
    };
    const auto planFileCoverage = [&](AuxKind kind, const std::optional<std::string>& pass,
                                      const CryptomatteLayer* layer) {
        // The file's own coverage channel comes first. The note is made only where a Cryptomatte
        // layer could serve instead; under Index layer is nullptr, so there is none.
        const std::optional<std::string> coverage = ChooseAuxChannel(
            AuxKind::Coverage, channelNames, request.coverageChannel, colourName, path);
        if (coverage) {
            plan.fileChannels.push_back({AuxKind::Coverage, *coverage});
        } else if (pass && layer != nullptr) {
            plan.note =
                "note: " + path + " has an " + Info(kind).title + " pass (" + ShownText(*pass) +
                ") but no coverage channel: Use Coverage has nothing to weight the edges with; "
                "--id-source cryptomatte gives soft edges from its Cryptomatte layer " +
                ShownText(layer->name) + ", numbered by name";
        }
    };
    const auto planNaming = [&](AuxKind kind, const std::string& pass,
                                const CryptomatteLayer* chosen) {
        IdSourcePlan::Naming naming;
        naming.kind = kind;
        naming.pass = pass;
        // Naming is an extra, so a FileError here becomes the entry's fault and the pass stays
        // planned. Without a layer of the kind no entry is added at all.
        try {
            const CryptomatteLayer* layer =
                chosen != nullptr ? chosen : ChooseLayer(layers, kind, cr.layer, colourName, path);
            if (layer == nullptr) {
                return;
            }
            naming.layer = layer->name;
            naming.source = OpenCryptomatte(file, *layer);
            if (!naming.source->untrustedIds.empty()) {
                naming.fault = naming.source->untrustedIds;
                naming.source.reset();
            }
        } catch (const FileError& e) {
            naming.fault = e.what();
        }
        plan.naming.push_back(std::move(naming));
    };
    for (const AuxKind kind : request.kinds) {
        if (kind == AuxKind::Coverage) {
            continue;
        }
        std::optional<std::string> pass;
        if (cr.source != IdSource::Cryptomatte) {
            pass = ChooseAuxChannel(kind, channelNames, RequestedChannelName(request, kind),
                                    colourName, path);
        }
        // Under Index the choice is left to planNaming, which looks for the layer inside its own
        // try.
        const CryptomatteLayer* layer = cr.source == IdSource::Index
                                            ? nullptr
                                            : ChooseLayer(layers, kind, cr.layer, colourName, path);
        if (cr.source == IdSource::Cryptomatte && layer == nullptr) {
            throw FileError(path + " has no Cryptomatte layer of " + Info(kind).word +
                            " IDs (one whose name ends in " + LayerEnding(kind) +
                            ", or --crypto-layer)");
        }
        // Under Auto the pass wins over the layer; with neither, the kind adds no IDs and raises
        // no error here.
        const bool fromCryptomatte = cr.source == IdSource::Cryptomatte || (!pass && layer);
        // Only the first ID kind carries coverage, wherever Coverage stands in the list: for
        // Object, Material and Coverage, Object gets true and Material false. The flag must be
        // read before it is updated.
        const bool withCoverage = coverageWanted && !coveragePlanned;
        coveragePlanned = coveragePlanned || coverageWanted;
        if (fromCryptomatte) {
            // The whole manifest, however many names it holds: a frame numbers only the IDs in
            // its pixels where it names more than can be chosen (cryptomatte_channels.h).
            plan.cryptomatte.push_back({OpenCryptomatte(file, *layer), kind, withCoverage,
                                        coverageWanted || cr.everyRank});
            // This reference holds only until the vector grows again, which may move its elements.
            const Cryptomatte& opened = plan.cryptomatte.back().source;
            judge(opened.untrustedIds);
            // A manifest fault costs the names, not the IDs, so it is a warning whatever
            // allowLossyIds says.
            if (!opened.manifestFault.empty()) {
                plan.warnings.push_back("warning: " + opened.manifestFault +
                                        ": set aside, the layer's IDs are named by their hex IDs");
            }
            if (!opened.sharedIds.empty()) {
                plan.warnings.push_back("warning: " + opened.sharedIds +
                                        ": each of the names selects that ID");
            }
            continue;
        }
        if (pass) {
            judge(IndexPassStorageFault(file, *file.find(*pass), kind));
            plan.fileChannels.push_back({kind, *pass});
            if (cr.namePasses) {
                planNaming(kind, *pass, layer);
            }
        }
        if (withCoverage) {
            planFileCoverage(kind, pass, layer);
        }
    }
    // Coverage was requested without any ID kind, so only the file's channel can supply it; with
    // no pass given, no note is made.
    if (coverageWanted && !coveragePlanned) {
        planFileCoverage(AuxKind::Coverage, std::nullopt, nullptr);
    }
    return plan;
}

} // namespace layerio
