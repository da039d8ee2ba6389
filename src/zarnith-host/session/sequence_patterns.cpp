/*
 * Gathers the selection's patterns, then goes through the frames and strikes out each pattern as
 * soon as some frame has a name that matches it; what is still open at the end is the result. A
 * frame's names come from its manifest, and the layer itself is loaded only when that list is
 * empty. The scan stops early once no pattern is open.
 */
#include "zarnith-host/session/sequence_patterns.h"

#include <map>

#include "layerio/cryptomatte_channels.h"
#include "layerio/layer_file.h"
#include "layerio/name_pattern.h"

namespace zarnith_host {

std::vector<std::string> PatternsMatchingNoFrame(const FramePattern& input, const FrameRange& range,
                                                 const layerio::LayerRequest& request,
                                                 layerio::AuxKind kind,
                                                 const layerio::SelectionRequest& selection) {
    // Keyed by the pattern, so one given twice is looked for and reported once, and the result
    // comes out sorted by pattern, not in the order given.
    std::map<std::string, std::string> open; // pattern: how it is shown, while it matches nothing
    for (const auto& [flag, list] :
         {std::pair{"--name ", &selection.names}, {"--exclude ", &selection.excludes}}) {
        for (const std::string& p : *list) {
            if (layerio::IsNamePattern(p)) {
                open.emplace(p, flag + p);
            }
        }
    }
    layerio::LayerRequest ids = request;
    ids.kinds = {kind};
    bool anyNames = false; // no frame's names read: nothing can be decided here
    for (int i = 0; i < range.count() && !open.empty(); ++i) {
        const std::string path = input.expand(range.first + i);
        std::vector<std::string> names;
        try {
            std::optional<std::vector<std::string>> listed =
                layerio::ManifestNames(path, ids, kind);
            if (!listed) {
                continue; // an ID pass: names choose nothing here
            }
            if (listed->empty()) {
                // No manifest: the names are the frame's own IDs.
                const layerio::Layer layer = layerio::LoadExrLayer(path, ids);
                const layerio::IdNames* own = layerio::FindIdNames(layer, kind);
                if (own == nullptr) {
                    continue;
                }
                listed = own->names;
            }
            names = std::move(*listed);
            // Reached only once names were obtained, so a range of unreadable frames or ID passes
            // does not report every pattern as a mistake.
            anyNames = true;
        } catch (const std::exception&) {
            continue;
        }
        for (auto it = open.begin(); it != open.end();) {
            bool matched = false;
            for (const std::string& name : names) {
                if (layerio::MatchesNamePattern(it->first, name)) {
                    matched = true;
                    break;
                }
            }
            // Erasing returns the next valid iterator, so the loop can go on after a removal.
            it = matched ? open.erase(it) : std::next(it);
        }
    }
    std::vector<std::string> out;
    if (!anyNames) {
        return out;
    }
    for (const auto& entry : open) {
        out.push_back(entry.second);
    }
    return out;
}

} // namespace zarnith_host
