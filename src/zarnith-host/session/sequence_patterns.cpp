#include "zarnith-host/session/sequence_patterns.h"

#include <map>

#include "layerio/cryptomatte_channels.h"
#include "layerio/layer_file.h"
#include "layerio/name_pattern.h"

namespace zarnith_host {

std::vector<std::string> PatternsMatchingNoFrame(LayerSession& session) {
    const layerio::SelectionRequest& s = session.selection();
    std::map<std::string, std::string> open; // pattern: how it is shown, while it matches nothing
    for (const auto& [flag, list] : {std::pair{"--name ", &s.names}, {"--exclude ", &s.excludes}}) {
        for (const std::string& p : *list) {
            if (layerio::IsNamePattern(p)) {
                open.emplace(p, flag + p);
            }
        }
    }
    const FrameRange range = session.range();
    const layerio::AuxKind kind = session.controls().kind();
    for (int i = 0; i < range.count() && !open.empty(); ++i) {
        const int frame = range.first + i;
        std::vector<std::string> names;
        try {
            std::optional<std::vector<std::string>> listed =
                layerio::ManifestNames(session.input().expand(frame), session.request(), kind);
            if (!listed) {
                // No manifest: the names are the frame's own IDs.
                const std::shared_ptr<layerio::Layer> layer = session.frame(frame);
                const layerio::IdNames* own = layerio::FindIdNames(*layer, kind);
                if (own == nullptr) {
                    continue;
                }
                listed = own->names;
            }
            names = std::move(*listed);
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
            it = matched ? open.erase(it) : std::next(it);
        }
    }
    std::vector<std::string> out;
    for (const auto& entry : open) {
        out.push_back(entry.second);
    }
    return out;
}

} // namespace zarnith_host
