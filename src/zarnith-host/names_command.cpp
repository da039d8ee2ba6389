#include "zarnith-host/names_command.h"

#include <memory>
#include <ostream>

#include "layerio/shown_text.h"
#include "zarnith-host/max_pixels_option.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {

int RunNames(const NamesOptions& o, std::ostream& out, std::ostream& err) {
    try {
        SessionOptions options = o;
        options.layer.cryptomatte.source = layerio::IdSource::Cryptomatte;
        LayerSession session(options);
        session.controls().apply(o.controls);
        for (const NamedId& n : session.names(0)) {
            out << n.id << "\t" << layerio::EscapedText(n.name) << "\t" << n.pixels << "\n";
        }
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

ProgramCommand AddNamesCommand(CLI::App& program, const std::string& defaultPlugin) {
    struct Flags {
        NamesOptions options;
        ControlFlags controls;
        SelectionFlags selection;
    };
    auto f = std::make_shared<Flags>();
    NamesOptions& names = f->options;
    names.pluginPath = defaultPlugin;
    CLI::App* cmd = program.add_subcommand(
        "names", "list the IDs that a file's Cryptomatte names are numbered by, with pixel counts");
    cmd->add_option("INPUT", names.input, "the OpenEXR file")->required();
    f->controls.add(cmd, "list these IDs (2,5,9)", false);
    f->selection.add(cmd, f->controls);
    cmd->add_option("--layer", names.layer.colourLayer,
                    "the colour layer, for files with several (\"ViewLayer.Combined\")");
    AddIdSourceOptions(cmd, names.layer.cryptomatte, nullptr);
    AddMaxPixelsOption(cmd, names.layer);
    AddMaxBytesOption(cmd, names.layer);
    AddPluginOption(cmd, names.pluginPath);
    cmd->footer("Each line: ID, name and the pixels whose most coverage is that ID, "
                "separated by tabs; with --id, --name or --exclude, the IDs they select.\n" +
                SelectionHelp() + ExitCodesHelp());

    return {cmd, [f](std::ostream& out, std::ostream& err) {
                NamesOptions& o = f->options;
                return ParseThenRun(
                    err, [&] { f->controls.parseIds(); },
                    [&] {
                        o.controls.channel = f->controls.request().channel;
                        o.selection = f->selection.request(f->controls);
                        o.selection.ids.clear(); // here one ID, too, is a selection
                        for (const int64_t id : f->controls.ids) {
                            o.selection.ids.push_back(uint32_t(std::max<int64_t>(id, 0)));
                        }
                        return RunNames(o, out, err);
                    });
            }};
}

} // namespace zarnith_host
