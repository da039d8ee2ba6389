// zarnith-host: the reference host as a command-line program.
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>

#include "layerio/channel_mapping.h"
#include "layerio/layer_file.h"
#include "refhost/plugin_library.h"
#include "zarnith-host/demo_command.h"
#include "zarnith-host/farm/farm_flags.h"
#include "zarnith-host/farm/farm_render.h"
#include "zarnith-host/info_command.h"
#include "zarnith-host/names_command.h"
#include "zarnith-host/pick_command.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/render_command.h"
#include "zarnith-host/sample_command.h"
#include "zarnith-host/verify_command.h"
#include "zarnith-host/view_command.h"

namespace {

std::string ExitCodesHelp() {
    return "Exit status: 0 done; 1 an error (no output file written); 2 a bad command line;\n"
           "3 the layer has no channel of the chosen kind, and the unmatted copy was written.\n";
}

void AddPluginOption(CLI::App* command, std::string& path) {
    command->add_option("--plugin", path, "the plug-in library to load")->capture_default_str();
}

void AddFaultOption(CLI::App* command, std::vector<std::string>& faults) {
    command->add_option("--fail-callback", faults,
                        "make the N-th call of a host callback fail (NAME or NAME@N, such as "
                        "AcquireSuite or CheckoutChannel@2), to see how the plug-in reports it");
}

// The flags that name the file's channels (render and pick).
void AddChannelNameOptions(CLI::App* command, layerio::LayerRequest& layer) {
    command->add_option("--layer", layer.colourLayer,
                        "the colour layer, for files with several (\"ViewLayer.Combined\")");
    command->add_option("--object-channel", layer.objectChannel, "the object-ID channel's name");
    command->add_option("--material-channel", layer.materialChannel,
                        "the material-ID channel's name");
    command->add_option("--coverage-channel", layer.coverageChannel, "the coverage channel's name");
}

// Where IDs come from (render, pick and view: `source`, checked here and converted by IdSourceOf),
// and the Cryptomatte layer (render, pick and names).
void AddIdSourceOptions(CLI::App* command, layerio::CryptomatteRequest& request,
                        std::string* source) {
    if (source != nullptr) {
        command
            ->add_option("--id-source", *source,
                         "IDs from the ID passes or from Cryptomatte: auto (the ID pass of the "
                         "chosen kind when there is one, else Cryptomatte), index or cryptomatte")
            ->check(CLI::IsMember({"auto", "index", "cryptomatte"}))
            ->capture_default_str();
    }
    command->add_option("--crypto-layer", request.layer,
                        "the Cryptomatte layer by its name (default: the one ending in "
                        "CryptoObject, or CryptoMaterial with --channel material)");
}

layerio::IdSource IdSourceOf(const std::string& text) {
    return text == "index"         ? layerio::IdSource::Index
           : text == "cryptomatte" ? layerio::IdSource::Cryptomatte
                                   : layerio::IdSource::Auto;
}

// The flags that set the effect's controls. Only what is given reaches the request; the rest
// keeps the control's default.
struct ControlFlags {
    std::string channel;
    int64_t id = 0;
    double feather = 0.0;
    bool invert = false;
    bool coverage = false;
    CLI::Option* channelOption = nullptr;
    CLI::Option* idOption = nullptr;
    CLI::Option* featherOption = nullptr;

    // --channel and --id with `idText`; with `all`, also --invert, --coverage and --feather.
    void add(CLI::App* command, const std::string& idText, bool all) {
        channelOption = command->add_option("--channel", channel,
                                            "Aux. Channel: material or object (default: object)");
        idOption = command->add_option("--id", id, idText);
        if (!all) {
            return;
        }
        command->add_flag("--invert", invert, "Invert: clear the chosen ID instead of the others");
        command->add_flag("--coverage", coverage, "Use Coverage: weight the edges by coverage");
        featherOption =
            command->add_option("--feather", feather, "Feather: soften the matte (default 0)");
    }

    zarnith_host::ControlRequest request() const {
        zarnith_host::ControlRequest r;
        if (channelOption->count() > 0) {
            r.channel = channel;
        }
        if (idOption->count() > 0) {
            r.id = id;
        }
        if (featherOption != nullptr && featherOption->count() > 0) {
            r.feather = feather;
        }
        if (invert) {
            r.invert = true;
        }
        if (coverage) {
            r.coverage = true;
        }
        return r;
    }
};

// The flags whose values the program's own parsers read. Each is parsed once, in main, and reaches
// its command typed; a bad value is one line naming the flag.
struct TypedFlagTexts {
    std::string downsample;
    std::string frames;
    std::vector<std::string> renderFaults;
    std::string at;
    std::string scroll;
    std::string layerPosition;
    std::string window = "composition";
    double zoom = 1.0;
    std::vector<std::string> pickFaults;
    std::string sampleSize = zarnith_host::DefaultSceneSize;
    std::string renderIdSource = "auto";
    std::string pickIdSource = "auto";
    std::string sampleFrames;
    std::string verifyFrames;
};

std::vector<zarnith_host::CallbackFault> ParseFaults(const std::vector<std::string>& texts) {
    std::vector<zarnith_host::CallbackFault> faults;
    for (const std::string& text : texts) {
        faults.push_back(zarnith_host::ParseCallbackFault(text, "--fail-callback"));
    }
    return faults;
}

// --frames FIRST-LAST, when given: the range, and its text for messages.
void ParseFrames(const std::string& text, std::optional<zarnith_host::FrameRange>& frames,
                 std::string& framesText) {
    if (!text.empty()) {
        frames = zarnith_host::ParseFrameRange(text);
        framesText = text;
    }
}

// A point flag (X,Y) into `x` and `y`, when given.
void ParsePointFlag(const std::string& text, const char* flag, double& x, double& y) {
    if (!text.empty()) {
        const zarnith_host::IntPoint p = zarnith_host::ParsePoint(text, flag);
        x = p.x;
        y = p.y;
    }
}

void ParseRenderFlags(const TypedFlagTexts& t, zarnith_host::RenderOptions& render) {
    if (!t.downsample.empty()) {
        render.downsample = zarnith_host::ParseDownsample(t.downsample, "--downsample");
    }
    ParseFrames(t.frames, render.frames, render.framesText);
    render.failCallbacks = ParseFaults(t.renderFaults);
}

void ParsePickFlags(const TypedFlagTexts& t, zarnith_host::PickOptions& pick) {
    pick.at = zarnith_host::ParsePoint(t.at, "--at");
    pick.windowKind = t.window == "layer" ? WindowKindLayer : WindowKindComposition;
    if (!(t.zoom > 0.0) || !std::isfinite(t.zoom)) {
        throw zarnith_host::ProgramError(
            "--zoom " + std::to_string(t.zoom) +
            ": expected window pixels per layer pixel, above 0 (1 is 100%)");
    }
    pick.view.zoom = t.zoom;
    ParsePointFlag(t.scroll, "--scroll", pick.view.scrollX, pick.view.scrollY);
    ParsePointFlag(t.layerPosition, "--layer-position", pick.placement.x, pick.placement.y);
    pick.failCallbacks = ParseFaults(t.pickFaults);
}

// The view command's flags that the program's own parsers read.
struct ViewFlagTexts {
    std::string frames;
    std::vector<std::string> faults;
    std::string layerPosition;
    std::string layerVelocity;
    std::string idSource = "auto";
};

void ParseViewFlags(const ViewFlagTexts& t, zarnith_host::viewer::ViewOptions& view) {
    ParseFrames(t.frames, view.frames, view.framesText);
    ParsePointFlag(t.layerPosition, "--layer-position", view.placement.x, view.placement.y);
    ParsePointFlag(t.layerVelocity, "--layer-velocity", view.placement.velocityX,
                   view.placement.velocityY);
    view.layer.cryptomatte.source = IdSourceOf(t.idSource);
    view.failCallbacks = ParseFaults(t.faults);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zarnith-host: loads the Zarnith plug-in as a compositing host does and drives it: "
        "renders mattes of OpenEXR layers, picks IDs by clicking, and makes a sample "
        "scene."};
    app.require_subcommand(1);
    app.footer(ExitCodesHelp());
    const std::string defaultPlugin = refhost::DefaultPluginPath();

    // info
    std::string infoPlugin = defaultPlugin;
    CLI::App* info =
        app.add_subcommand("info", "register the plug-in and print what a host learns");
    AddPluginOption(info, infoPlugin);

    TypedFlagTexts texts;

    // render
    zarnith_host::RenderOptions render;
    render.pluginPath = defaultPlugin;
    ControlFlags renderControls;
    int pngBits = 16;
    CLI::App* renderCmd = app.add_subcommand(
        "render", "matte one frame, or a sequence (INPUT and -o with a frame field, --frames)");
    renderCmd->add_option("INPUT", render.input, "the OpenEXR layer (shot.%04d.exr for a sequence)")
        ->required();
    renderCmd->add_option("-o,--output", render.output, "the output, .exr or .png")->required();
    renderControls.add(renderCmd, "ID Selection: the ID to keep (default 0)", true);
    renderCmd->add_option("--depth", render.depth, "bits per component the host renders at")
        ->check(CLI::IsMember({8, 16, 32}))
        ->capture_default_str();
    renderCmd->add_option("--downsample", texts.downsample,
                          "render at a lower resolution: N/D, or NX/DX,NY/DY");
    renderCmd->add_option("--frames", texts.frames, "the frames of a sequence: FIRST-LAST");
    renderCmd
        ->add_option("-j,--jobs", render.jobs,
                     "frames rendered at once, on as many threads (default: one per core, as "
                     "many as half the available memory holds)")
        ->check(CLI::Range(1, 256));
    renderCmd->add_flag("-q,--quiet", render.quiet, "no progress bar and no summary");
    renderCmd->add_flag("--keep-going", render.keepGoing,
                        "render every frame that can be, then exit 1 naming the frames that "
                        "failed (without it, the first failed frame stops the render)");
    CLI::Option* pngBitsOpt = renderCmd
                                  ->add_option("--png-bits", pngBits,
                                               "PNG output: 8 or 16 bits (default 8 at "
                                               "--depth 8, else 16)")
                                  ->check(CLI::IsMember({8, 16}));
    renderCmd
        ->add_option("--exr-type", render.exrType,
                     "EXR output: half or float (default float at --depth 32, else half)")
        ->check(CLI::IsMember({"half", "float"}));
    AddChannelNameOptions(renderCmd, render.layer);
    AddIdSourceOptions(renderCmd, render.layer.cryptomatte, &texts.renderIdSource);
    std::string renderName;
    CLI::Option* nameOpt = renderCmd->add_option(
        "--name", renderName,
        "ID Selection by the object's (or material's) name in the file's Cryptomatte layer");
    nameOpt->excludes(renderControls.idOption);
    AddPluginOption(renderCmd, render.pluginPath);
    AddFaultOption(renderCmd, texts.renderFaults);
    zarnith_host::farm::FarmOptions farm;
    zarnith_host::farm::AddFarmFlags(renderCmd, farm);
    renderCmd->footer(
        layerio::ColourChannelsHelp() + layerio::RecognisedChannelNamesHelp() +
        zarnith_host::farm::FarmHelp() +
        "Float IDs are rounded to the nearest whole number; a value outside the\n"
        "channel's range (object IDs 0 to 65535, material IDs 0 to 255) is an error.\n" +
        ExitCodesHelp());

    // pick
    zarnith_host::PickOptions pick;
    pick.pluginPath = defaultPlugin;
    ControlFlags pickControls;
    CLI::App* pickCmd = app.add_subcommand(
        "pick", "click on the layer as the host sends a click; print the info panel and the ID");
    pickCmd->add_option("INPUT", pick.input, "the OpenEXR layer")->required();
    pickCmd
        ->add_option("--at", texts.at,
                     "the click, in window pixels (X,Y); with the default view and placement, "
                     "the layer's pixel coordinates")
        ->required();
    pickCmd->add_option("--window", texts.window, "where the click lands: composition or layer")
        ->check(CLI::IsMember({"composition", "layer"}))
        ->capture_default_str();
    pickControls.add(pickCmd, "ID Selection before the click (default 0)", false);
    pickCmd->add_option("--zoom", texts.zoom, "the window's zoom: window pixels per image pixel")
        ->capture_default_str();
    pickCmd->add_option("--scroll", texts.scroll,
                        "the image pixel at the window's top-left corner (X,Y; default 0,0)");
    pickCmd->add_option("--layer-position", texts.layerPosition,
                        "the composition pixel of the layer's pixel 0,0 (X,Y; default 0,0)");
    AddChannelNameOptions(pickCmd, pick.layer);
    AddIdSourceOptions(pickCmd, pick.layer.cryptomatte, &texts.pickIdSource);
    AddPluginOption(pickCmd, pick.pluginPath);
    AddFaultOption(pickCmd, texts.pickFaults);
    pickCmd->footer(layerio::RecognisedChannelNamesHelp() + ExitCodesHelp());

    // sample
    zarnith_host::SampleOptions sampleOptions;
    CLI::App* sample = app.add_subcommand("sample", "write the built-in scene as an OpenEXR file");
    sample->add_option("-o,--output", sampleOptions.output, "the file, .exr")->required();
    sample->add_option("--size", texts.sampleSize, "WIDTHxHEIGHT")->capture_default_str();
    sample->add_flag("--cryptomatte,!--no-cryptomatte", sampleOptions.cryptomatte,
                     "with Cryptomatte layers of its objects and materials (default: with)");
    sample->add_option("--frames", texts.sampleFrames,
                       "a sequence in which the scene moves: FIRST-LAST, with -o scene.%04d.exr");

    // verify
    zarnith_host::VerifyOptions verify;
    CLI::App* verifyCmd = app.add_subcommand(
        "verify", "check that every frame of a rendered sequence is there and whole");
    verifyCmd->add_option("OUTPUT", verify.output, "the frames (matte.%04d.exr)")->required();
    verifyCmd->add_option("--frames", texts.verifyFrames, "the frames: FIRST-LAST")->required();
    verifyCmd->add_option("--like", verify.like,
                          "the input sequence (shot.%04d.exr): each frame must have the size of "
                          "its input frame");
    verifyCmd->footer("Prints the missing or damaged frames as one frame list (1003,1010-1012) and "
                      "exits 1 when there are any.\n");

    // names
    zarnith_host::NamesOptions names;
    names.pluginPath = defaultPlugin;
    std::string namesChannel;
    CLI::App* namesCmd = app.add_subcommand(
        "names", "list the IDs that a file's Cryptomatte names are numbered by, with pixel counts");
    namesCmd->add_option("INPUT", names.input, "the OpenEXR file")->required();
    CLI::Option* namesChannelOpt =
        namesCmd->add_option("--channel", namesChannel, "material or object (default: object)");
    namesCmd->add_option("--layer", names.layer.colourLayer,
                         "the colour layer, for files with several (\"ViewLayer.Combined\")");
    AddIdSourceOptions(namesCmd, names.layer.cryptomatte, nullptr);
    AddPluginOption(namesCmd, names.pluginPath);
    namesCmd->footer("Each line: ID, name and the pixels whose most coverage is that ID, "
                     "separated by tabs.\n" +
                     ExitCodesHelp());

    // demo
    std::string demoFolder = zarnith_host::DefaultDemoFolder;
    std::string demoPlugin = defaultPlugin;
    CLI::App* demo = app.add_subcommand(
        "demo", "make the built-in scene and write a few mattes of it as PNG files");
    demo->add_option("-o,--output", demoFolder, "the folder to write into")->capture_default_str();
    AddPluginOption(demo, demoPlugin);

    // view
    zarnith_host::viewer::ViewOptions view;
    view.pluginPath = defaultPlugin;
    ViewFlagTexts viewTexts;
    ControlFlags viewControls;
    CLI::App* viewCmd = app.add_subcommand(
        "view", "show the layer in a browser: the host's windows, click-to-pick, live controls");
    viewCmd->add_option("INPUT", view.input, "the OpenEXR layer (shot.%04d.exr for a sequence)")
        ->required();
    viewCmd
        ->add_option("--port", view.port,
                     "the port on 127.0.0.1 to serve the page at (default 0: any free port)")
        ->check(CLI::Range(0, 65535));
    viewControls.add(viewCmd, "ID Selection at the start (default 0)", true);
    viewCmd->add_option("--frames", viewTexts.frames, "the frames of a sequence: FIRST-LAST");
    viewCmd->add_option("--layer-position", viewTexts.layerPosition,
                        "the composition pixel of the layer's pixel 0,0 (X,Y; default 0,0)");
    viewCmd->add_option("--layer-velocity", viewTexts.layerVelocity,
                        "the layer's motion in composition pixels per second (X,Y; default 0,0)");
    AddChannelNameOptions(viewCmd, view.layer);
    AddIdSourceOptions(viewCmd, view.layer.cryptomatte, &viewTexts.idSource);
    AddPluginOption(viewCmd, view.pluginPath);
    AddFaultOption(viewCmd, viewTexts.faults);
    viewCmd->footer(layerio::RecognisedChannelNamesHelp() +
                    "Ctrl-C (or SIGTERM) ends the viewer; it exits 0.\n" + ExitCodesHelp());

    // CLI11 reads an unknown command as a stray argument; name it instead.
    const auto known = [&app](const std::string& name) {
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->check_name(name)) {
                return true;
            }
        }
        return false;
    };
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
        std::cerr << "zarnith-host: unknown command " << argv[1]
                  << " (commands: info, render, verify, pick, view, names, sample, demo)\n";
        return zarnith_host::ExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "zarnith-host: " << e.what() << " (see zarnith-host --help)\n";
        return zarnith_host::ExitUsage;
    }

    // The flags the program's own parsers read, once, before any command starts.
    try {
        if (renderCmd->parsed()) {
            ParseRenderFlags(texts, render);
            render.layer.cryptomatte.source = IdSourceOf(texts.renderIdSource);
            if (nameOpt->count() > 0) {
                if (render.layer.cryptomatte.source == layerio::IdSource::Index) {
                    std::cerr << "zarnith-host: --name " << renderName
                              << ": names come from Cryptomatte, not with --id-source index\n";
                    return zarnith_host::ExitUsage;
                }
                render.name = renderName;
                render.layer.cryptomatte.source = layerio::IdSource::Cryptomatte;
            }
        }
        if (pickCmd->parsed()) {
            ParsePickFlags(texts, pick);
            pick.layer.cryptomatte.source = IdSourceOf(texts.pickIdSource);
        }
        if (sample->parsed()) {
            sampleOptions.size = zarnith_host::ParseSize(texts.sampleSize, "--size", 8192);
            if (!texts.sampleFrames.empty()) {
                sampleOptions.frames = zarnith_host::ParseFrameRange(texts.sampleFrames);
            }
        }
        if (verifyCmd->parsed()) {
            verify.frames = zarnith_host::ParseFrameRange(texts.verifyFrames);
            verify.framesText = texts.verifyFrames;
        }
        if (viewCmd->parsed()) {
            ParseViewFlags(viewTexts, view);
        }
    } catch (const zarnith_host::ProgramError& e) {
        std::cerr << "zarnith-host: " << e.what() << "\n";
        return zarnith_host::ExitFailed;
    }

    if (info->parsed()) {
        return zarnith_host::RunInfo(infoPlugin, std::cout, std::cerr);
    }
    if (renderCmd->parsed()) {
        render.controls = renderControls.request();
        if (pngBitsOpt->count() > 0) {
            render.pngBits = pngBits;
        }
        if (!farm.scheduler.empty()) {
            // The tasks run this very program.
            std::error_code ec;
            const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
            return zarnith_host::farm::RunFarmRender(
                render, farm, ec ? std::filesystem::absolute(argv[0]).string() : self.string(),
                std::cout, std::cerr);
        }
        return zarnith_host::RunRender(render, std::cout, std::cerr);
    }
    if (pickCmd->parsed()) {
        pick.controls = pickControls.request();
        return zarnith_host::RunPick(pick, std::cout, std::cerr);
    }
    if (sample->parsed()) {
        return zarnith_host::RunSample(sampleOptions, std::cout, std::cerr);
    }
    if (verifyCmd->parsed()) {
        return zarnith_host::RunVerify(verify, std::cout, std::cerr);
    }
    if (namesCmd->parsed()) {
        if (namesChannelOpt->count() > 0) {
            names.controls.channel = namesChannel;
        }
        return zarnith_host::RunNames(names, std::cout, std::cerr);
    }
    if (demo->parsed()) {
        // The program's name as started: on the PATH "zarnith-host", else the path that ran it.
        const std::string program = std::string(argv[0]).find('/') == std::string::npos
                                        ? std::string("zarnith-host")
                                        : std::string(argv[0]);
        return zarnith_host::RunDemo(demoFolder, demoPlugin, program, std::cout, std::cerr);
    }
    if (viewCmd->parsed()) {
        view.controls = viewControls.request();
        return zarnith_host::RunView(view, std::cout, std::cerr);
    }
    return zarnith_host::ExitUsage;
}
