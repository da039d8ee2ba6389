#include "zarnith-host/session/sequence_numbers.h"

#include "layerio/cryptomatte_channels.h"
#include "layerio/layer_file.h"
#include "layerio/name_pattern.h"

namespace zarnith_host {
namespace {

// The names of `numbers` in frame `path`: none where its IDs are not Cryptomatte's or one is not
// named. Throws layerio::FileError for a frame that cannot be read.
std::optional<std::vector<std::string>> NamesIn(const std::string& path,
                                                const layerio::LayerRequest& request,
                                                layerio::AuxKind kind,
                                                const std::vector<uint32_t>& numbers) {
    // The manifest sorted by name numbers its names from 1: enough where every number is one.
    const std::optional<std::vector<std::string>> manifest =
        layerio::ManifestNames(path, request, kind);
    if (!manifest) {
        return std::nullopt; // an ID pass: its indices stay numbers
    }
    std::vector<std::string> names;
    for (const uint32_t n : numbers) {
        if (n == 0 || n > manifest->size()) {
            names.clear();
            break;
        }
        names.push_back((*manifest)[n - 1]);
    }
    if (!names.empty()) {
        return names;
    }
    // Beyond the manifest (or without one) the numbers are the frame's own IDs.
    layerio::LayerRequest ids = request;
    ids.kinds = {kind};
    const layerio::Layer layer = layerio::LoadExrLayer(path, ids);
    const layerio::IdNames* own = layerio::FindIdNames(layer, kind);
    if (own == nullptr) {
        return std::nullopt; // an ID pass
    }
    for (const uint32_t n : numbers) {
        const std::string* name = own->nameOf(n);
        if (name == nullptr) {
            return std::nullopt;
        }
        names.push_back(*name);
    }
    return names;
}

} // namespace

std::optional<NamedNumbers> NameTheNumbers(const FramePattern& input, const FrameRange& range,
                                           const layerio::LayerRequest& request,
                                           layerio::AuxKind kind,
                                           const std::vector<uint32_t>& numbers,
                                           const std::vector<std::string>& excludes) {
    if (numbers.empty()) {
        return std::nullopt;
    }
    for (int i = 0; i < range.count(); ++i) {
        const int frame = range.first + i;
        std::optional<std::vector<std::string>> names;
        try {
            names = NamesIn(input.expand(frame), request, kind, numbers);
        } catch (const std::exception&) {
            continue; // that frame's own render says why; the next one names the numbers
        }
        if (!names) {
            return std::nullopt;
        }
        NamedNumbers out;
        std::string said;
        std::string listed;
        for (size_t k = 0; k < numbers.size(); ++k) {
            out.selection.names.push_back(layerio::EscapedName((*names)[k]));
            if (k > 0) {
                said += ',';
                listed += ", ";
            }
            said += std::to_string(numbers[k]);
            listed += (*names)[k];
        }
        out.selection.excludes = excludes;
        out.note = "note: --id " + said + " stand" + (numbers.size() == 1 ? "s" : "") +
                   " for the names in frame " + std::to_string(frame) + " (" + listed +
                   "): Cryptomatte numbers are made per frame, so every frame is chosen by these "
                   "names";
        return out;
    }
    return std::nullopt;
}

std::vector<uint32_t> GivenNumbers(const layerio::SelectionRequest& selection,
                                   const std::vector<int64_t>& listed,
                                   const ControlRequest& controls) {
    if (!selection.names.empty()) {
        return {};
    }
    std::vector<uint32_t> numbers(selection.ids.begin(), selection.ids.end());
    for (const int64_t id : listed) {
        numbers.push_back(uint32_t(id));
    }
    if (numbers.empty() && selection.excludes.empty() && controls.id && *controls.id > 0) {
        numbers.push_back(uint32_t(*controls.id));
    }
    return numbers;
}

} // namespace zarnith_host
