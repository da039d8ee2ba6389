/*
 * Prints the IDs of a file or sequence as tab-separated lines on `out`, and notes and errors on
 * `err`, so that the listing can be piped. AddNamesCommand binds the flags to one shared Flags
 * object; the function it returns turns their texts into a NamesOptions and calls RunNames.
 * RunNames opens a LayerSession, applies the controls and then prints either one file's names or,
 * when a frame range is set, the merged listing of ListSequence.
 */
#include "zarnith-host/names_command.h"

#include <memory>
#include <ostream>

#include "layerio/shown_text.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/layer_session.h"
#include "zarnith-host/session/sequence_names.h"

namespace zarnith_host {
namespace {

// `names --frames`: each ID of the frames once, with its first and last frames and its pixels.
void ListSequence(LayerSession& session, std::ostream& out, std::ostream& err) {
    // The kind comes from the session's controls, so the caller must have applied the requested
    // channel first. The whole listing is gathered before the first line is printed: an exception
    // on a later frame leaves `out` empty, not cut short.
    const SequenceNames listing = NamesOverFrames(session.input(), session.range(),
                                                  session.request(), session.controls().kind());
    const auto frameText = [](const std::optional<int>& f) {
        return f ? std::to_string(*f) : std::string("-");
    };
    for (const SequenceName& n : listing.ids) {
        out << n.id << "\t" << layerio::EscapedText(n.name) << "\t" << frameText(n.first) << "\t"
            << frameText(n.last) << "\t" << n.pixels << "\n";
    }
    if (!listing.note.empty()) {
        err << "zarnith-host: " << listing.note << "\n";
    }
    // Reads "1 later frame leaves" or "3 later frames leave".
    if (listing.framesWithNote > 0) {
        err << "zarnith-host: note: " << listing.framesWithNote << " later frame"
            << (listing.framesWithNote == 1 ? " leaves" : "s leave") << " IDs without a name too\n";
    }
}

} // namespace

int RunNames(const NamesOptions& o, std::ostream& out, std::ostream& err) {
    try {
        // Copies just the SessionOptions part of `o`, so the two settings below leave the caller's
        // options as they were. The controls are not in this copy and are applied separately.
        SessionOptions options = o;
        options.layer.cryptomatte.namePasses = true;
        options.layer.idsOnly = true; // names need no colour
        LayerSession session(options);
        // Must come before either listing, as the channel decides whether objects or materials are
        // listed.
        session.controls().apply(o.controls);
        if (o.frames) {
            ListSequence(session, out, err);
            return ExitOk;
        }
        const IdListing listing = session.names(0);
        for (const NamedId& n : listing.ids) {
            out << n.id << "\t" << layerio::EscapedText(n.name) << "\t" << n.pixels << "\n";
        }
        for (const std::string& line : listing.lines) {
            err << "zarnith-host: " << line << "\n";
        }
        // A note does not change the exit code: a listing with unnamed IDs still counts as a
        // success.
        if (!listing.note.empty()) {
            err << "zarnith-host: " << listing.note << "\n";
        }
        return ExitOk;
    } catch (const std::exception& e) {
        // Failures in opening, reading or listing all end here as one line and exit code 1.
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
        std::string frames;
    };
    // CLI11 keeps references to these fields and writes to them during the parse, after this
    // function has returned. The lambda returned below holds a copy of the pointer, which keeps
    // them alive until the command has run.
    auto f = std::make_shared<Flags>();
    NamesOptions& names = f->options;
    // Set before the plug-in flag is declared, so the default stands when the flag is not given.
    names.pluginPath = defaultPlugin;
    CLI::App* cmd = program.add_subcommand(
        "names", "list a file's IDs as render numbers them, with their names and pixel counts");
    cmd->add_option("INPUT", names.input, "the OpenEXR file, or a sequence (shot.%04d.exr)")
        ->required();
    cmd->add_option("--frames", f->frames,
                    "the frames of a sequence: FIRST-LAST; lists each ID of them once");
    f->controls.add(cmd, "list these IDs (2,5,9)", false);
    f->selection.add(cmd, f->controls);
    f->session.addLayerFlags(cmd, names);
    AddPluginOption(cmd, names.pluginPath);
    cmd->footer("Each line: ID, name and the pixels whose most coverage is that ID, separated by\n"
                "tabs; with --id, --name or --exclude, the IDs they select. The IDs are render's\n"
                "under the same flags. IDs from an ID pass are named by the file's Cryptomatte\n"
                "layer of the kind, each by the name covering most of its pixels (none where no\n"
                "name does, and one note says which).\n"
                "With --frames, each ID of the frames once, by number: ID, name, the first and\n"
                "last frames where a pixel has it (- where only a manifest lists it) and its\n"
                "pixels over the frames, separated by tabs. An ID keeps the number it has in the\n"
                "first frame; IDs that frame lacks are numbered on from its last, in the order\n"
                "they first come in. Only the headers and the IDs are read, never the colour.\n" +
                SelectionHelp() + layerio::RecognisedChannelNamesHelp() + ExitCodesHelp());

    // Runs after the command line is parsed. The first inner lambda turns flag texts into values,
    // and the second relies on those values, so the order matters.
    return {cmd, [f](std::ostream& out, std::ostream& err) {
                NamesOptions& o = f->options;
                return ParseThenRun(
                    err,
                    [&] {
                        ParseFrames(f->frames, o.frames, o.framesText);
                        f->session.parse(o);
                        f->controls.parseIds();
                    },
                    [&] {
                        // Tests the flags as given, so `--frames 1-5 --id 3` is refused with the
                        // usage code before a session is opened.
                        if (o.frames &&
                            (!f->controls.idText.empty() || !f->selection.names.empty() ||
                             !f->selection.excludes.empty())) {
                            err << "zarnith-host: names --frames lists every ID of the frames: "
                                   "--id, --name and --exclude choose in one file\n";
                            return ExitUsage;
                        }
                        if (!f->selection.chooseSource(o.layer.cryptomatte, err)) {
                            return ExitUsage;
                        }
                        // Takes the channel alone from the request; the IDs travel in selectionIds
                        // instead.
                        o.controls.channel = f->controls.request().channel;
                        o.selection = f->selection.request();
                        o.selectionIds = f->controls.ids; // here one ID, too, is a selection
                        return RunNames(o, out, err);
                    });
            }};
}

} // namespace zarnith_host
