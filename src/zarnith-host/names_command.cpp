#include "zarnith-host/names_command.h"

#include <memory>
#include <ostream>

#include "layerio/shown_text.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {

int RunNames(const NamesOptions& o, std::ostream& out, std::ostream& err) {
    try {
        SessionOptions options = o;
        options.layer.cryptomatte.namePasses = true;
        LayerSession session(options);
        session.controls().apply(o.controls);
        const IdListing listing = session.names(0);
        for (const NamedId& n : listing.ids) {
            out << n.id << "\t" << layerio::EscapedText(n.name) << "\t" << n.pixels << "\n";
        }
        for (const std::string& line : listing.lines) {
            err << "zarnith-host: " << line << "\n";
        }
        if (!listing.note.empty()) {
            err << "zarnith-host: " << listing.note << "\n";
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
        SessionFlags session;
        ControlFlags controls;
        SelectionFlags selection;
    };
    auto f = std::make_shared<Flags>();
    NamesOptions& names = f->options;
    names.pluginPath = defaultPlugin;
    CLI::App* cmd = program.add_subcommand(
        "names", "list a file's IDs as render numbers them, with their names and pixel counts");
    cmd->add_option("INPUT", names.input, "the OpenEXR file")->required();
    f->controls.add(cmd, "list these IDs (2,5,9)", false);
    f->selection.add(cmd, f->controls);
    f->session.addLayerFlags(cmd, names);
    AddPluginOption(cmd, names.pluginPath);
    cmd->footer("Each line: ID, name and the pixels whose most coverage is that ID, separated by\n"
                "tabs; with --id, --name or --exclude, the IDs they select. The IDs are render's\n"
                "under the same flags. IDs from an ID pass are named by the file's Cryptomatte\n"
                "layer of the kind, each by the name covering most of its pixels (none where no\n"
                "name does, and one note says which).\n" +
                SelectionHelp() + layerio::RecognisedChannelNamesHelp() + ExitCodesHelp());

    return {cmd, [f](std::ostream& out, std::ostream& err) {
                NamesOptions& o = f->options;
                return ParseThenRun(
                    err,
                    [&] {
                        f->session.parse(o);
                        f->controls.parseIds();
                    },
                    [&] {
                        if (!f->selection.chooseSource(o.layer.cryptomatte, err)) {
                            return ExitUsage;
                        }
                        o.controls.channel = f->controls.request().channel;
                        o.selection = f->selection.request();
                        o.selectionIds = f->controls.ids; // here one ID, too, is a selection
                        return RunNames(o, out, err);
                    });
            }};
}

} // namespace zarnith_host
