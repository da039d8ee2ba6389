#include "zarnith-host/viewer/copied_command.h"

#include <filesystem>

#include "layerio/name_pattern.h"
#include "zarnith-host/render_arguments.h"
#include "zarnith-host/render_farm/shell_quote.h"

namespace zarnith_host::viewer {
namespace {

// The chosen numbers: the selection's, or ID Selection's value alone.
std::vector<uint32_t> ChosenIds(const ShownMatte& shown) {
    if (!shown.selection.ids.empty()) {
        return shown.selection.ids;
    }
    if (shown.selection.names.empty() && shown.selection.excludes.empty() && shown.controls.id &&
        *shown.controls.id > 0) {
        return {uint32_t(*shown.controls.id)};
    }
    return {};
}

// The selection by name: every chosen number's name, behind escapes so that none reads as a
// pattern, and the selection's own names and patterns. False when a number has no name (the
// background, 0): the numbers then stand.
bool SelectByName(const ShownMatte& shown, RenderOptions& o) {
    std::vector<std::string> names;
    for (const uint32_t id : ChosenIds(shown)) {
        const std::string* name = shown.names->nameOf(id);
        if (name == nullptr) {
            return false;
        }
        names.push_back(layerio::EscapedName(*name));
    }
    names.insert(names.end(), shown.selection.names.begin(), shown.selection.names.end());
    if (names.empty() && shown.selection.excludes.empty()) {
        return false;
    }
    o.selection = {};
    o.selection.names = names;
    o.selection.excludes = shown.selection.excludes;
    o.controls.id.reset();
    o.layer.cryptomatte.source = layerio::IdSource::Cryptomatte;
    return true;
}

} // namespace

std::string MatteFileName(const std::string& input, layerio::OutputFormat format) {
    return std::filesystem::path(input).stem().string() +
           (format == layerio::OutputFormat::Png ? "-matte.png" : "-matte.exr");
}

std::string CopiedCommand(const ShownMatte& shown, const std::string& program) {
    RenderOptions o;
    o.input = shown.input;
    o.output = MatteFileName(shown.input, shown.format);
    o.layer = shown.layer;
    o.controls = shown.controls;
    if (o.controls.channel == "object") {
        o.controls.channel.reset(); // render's default
    }
    o.selection = shown.selection;
    if (shown.names != nullptr) {
        SelectByName(shown, o);
    }
    std::vector<std::string> words = {program};
    for (std::string& word : RenderArguments(o)) {
        words.push_back(std::move(word));
    }
    return farm::ShellCommand(words);
}

} // namespace zarnith_host::viewer
