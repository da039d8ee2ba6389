/*
 * Sends one click to the plug-in through a LayerSession and prints the resulting info panel, name
 * and ID Selection on `out`, with warnings and notes on `err`. AddPickCommand declares the flags
 * on a shared Flags object, and its returned function parses the points, the window and the zoom
 * into PickOptions before RunPick uses them. RunPick applies the controls first, then clicks, so
 * the click acts on the selection the user asked for.
 */
#include "zarnith-host/pick_command.h"

#include <cmath>
#include <memory>
#include <ostream>

#include "layerio/shown_text.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {

int RunPick(const PickOptions& o, std::ostream& out, std::ostream& err) {
    try {
        // A working copy, because the two layer settings below are forced whatever the caller
        // passed.
        PickOptions options = o;
        options.layer.cryptomatte.namePasses = true; // for the Name line
        options.layer.allowLossyIds = true;          // a click reads IDs whatever their storage
        LayerSession session(options);
        // Sets the channel and the ID Selection in place before the click; applied later, they
        // could not affect its answer.
        session.controls().apply(o.controls);
        LayerClick click;
        click.at = o.at;
        click.windowKind = o.windowKind;
        click.view = o.view;
        click.placement = o.placement;
        const ClickAnswer answer = session.click(0, click);
        for (const std::string& warning : answer.check.warnings) {
            err << "zarnith-host: " << warning << "\n";
        }
        out << answer.panel.line1 << "\n" << answer.panel.line2 << "\n";
        // The Name line is left out entirely when the answer has no name, so a script must not
        // count on a fixed number of lines.
        if (answer.name) {
            out << "Name: " << layerio::EscapedText(*answer.name) << "\n";
        }
        out << "ID Selection: " << answer.idSelection << "\n";
        if (!answer.nameNote.empty()) {
            err << "zarnith-host: " << answer.nameNote << "\n";
        }
        // The panel and selection are already printed by now: exit code 3 comes with normal
        // output, unlike a failure, which returns 1.
        if (answer.check.unmatted) {
            err << "zarnith-host: " << answer.check.note << "\n";
            return ExitUnmatted;
        }
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

ProgramCommand AddPickCommand(CLI::App& program, const std::string& defaultPlugin) {
    // Points and the window stay as text here because they are checked and converted only when the
    // command runs.
    struct Flags : SessionCommandFlags {
        PickOptions options;
        std::string at;
        std::string scroll;
        std::string layerPosition;
        std::string window = "composition";
        double zoom = 1.0;
    };
    // The options below are bound to fields of this object, and the returned lambda shares
    // ownership of it, so the references stay valid through the parse and the run.
    auto f = std::make_shared<Flags>();
    PickOptions& pick = f->options;
    pick.pluginPath = defaultPlugin;
    CLI::App* cmd = program.add_subcommand(
        "pick", "click on the layer as the host sends a click; print the info panel and the ID");
    cmd->add_option("INPUT", pick.input, "the OpenEXR layer")->required();
    cmd->add_option("--at", f->at,
                    "the click, in window pixels (X,Y); with the default view and placement, "
                    "the layer's pixel coordinates")
        ->required();
    cmd->add_option("--window", f->window, "where the click lands: composition or layer")
        ->check(CLI::IsMember({"composition", "layer"}))
        ->capture_default_str();
    f->controls.add(cmd, "ID Selection before the click (default 0; of several, the smallest)",
                    false);
    f->selection.add(cmd, f->controls);
    cmd->add_option("--zoom", f->zoom, "the window's zoom: window pixels per image pixel")
        ->capture_default_str();
    cmd->add_option("--scroll", f->scroll,
                    "the image pixel at the window's top-left corner (X,Y; default 0,0)");
    cmd->add_option("--layer-position", f->layerPosition,
                    "the composition pixel of the layer's pixel 0,0 (X,Y; default 0,0)");
    f->session.addLayerFlags(cmd, pick);
    f->session.addPluginFlags(cmd, pick);
    cmd->footer(layerio::RecognisedChannelNamesHelp() + ExitCodesHelp());

    return {cmd, [f](std::ostream& out, std::ostream& err) {
                PickOptions& o = f->options;
                const auto parse = [&] {
                    o.at = ParsePoint(f->at, "--at");
                    o.windowKind = f->window == "layer" ? WindowKindLayer : WindowKindComposition;
                    // Written as a negated comparison so that NaN is refused too: NaN > 0 is
                    // false. isfinite then refuses infinity, which would pass the first test. A
                    // zoom of 0.5 is valid and means half a window pixel per image pixel.
                    if (!(f->zoom > 0.0) || !std::isfinite(f->zoom)) {
                        throw ProgramError(
                            "--zoom " + std::to_string(f->zoom) +
                            ": expected window pixels per layer pixel, above 0 (1 is 100%)");
                    }
                    o.view.zoom = f->zoom;
                    // The view and the placement are separate offsets: scroll moves the window
                    // over the image, while the layer position moves the layer within the
                    // composition.
                    ParsePointFlag(f->scroll, "--scroll", o.view.scrollX, o.view.scrollY);
                    ParsePointFlag(f->layerPosition, "--layer-position", o.placement.x,
                                   o.placement.y);
                    f->parse(o);
                };
                // Selection is resolved after parsing, since it works on the parsed options. If it
                // fails, the command returns the usage code and no click is sent.
                return ParseThenRun(err, parse, [&] {
                    if (!f->select(o, o.controls, err)) {
                        return ExitUsage;
                    }
                    return RunPick(o, out, err);
                });
            }};
}

} // namespace zarnith_host
