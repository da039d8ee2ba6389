/*
 * Writes the built-in scene to an OpenEXR file, opens that file in a layer session as its input,
 * and saves the unmatted layer and one PNG for each row of a fixed table. The scene must be on
 * disk before the session is made, because the session's input is that path. One session, one set
 * of PNG options and one set of frame buffers serve all the mattes; the control values are what
 * changes from one render to the next. The command's flags sit in a shared block that the parser
 * fills and the returned callback reads.
 */
#include "zarnith-host/demo_command.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include "layerio/layer_file.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/sample_scene.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {
namespace {

// One matte to write: the file name inside the demo folder, the text printed beside it, and the
// control values that RunDemo copies into a ControlRequest. The pointers refer to string literals,
// so a row owns nothing.
struct DemoMatte {
    const char* file;
    const char* what;
    const char* channel;
    int64_t id;
    bool invert;
    bool coverage;
    double feather;
};

// Object 2 is the blue sphere in front of the red one; material 1 is shared by the red sphere
// and the red box; object 3 is the red box.
const DemoMatte Mattes[] = {
    {"object-2.png", "object ID 2: the blue sphere, in front of the red one", "object", 2, false,
     false, 0.0},
    {"material-1-coverage.png",
     "material ID 1 with Use Coverage: the red sphere and the red box, their edges "
     "against other objects weighted by coverage",
     "material", 1, false, true, 0.0},
    {"object-2-inverted.png", "object ID 2 inverted: everything but the blue sphere", "object", 2,
     true, false, 0.0},
    {"object-3-feather.png", "object ID 3 feathered by 8: the red box with a soft matte", "object",
     3, false, false, 8.0},
};

} // namespace

// A standard exception from any step ends here as one line on err and ExitFailed. Files written
// before the failure stay in the folder, as nothing removes them.
int RunDemo(const std::string& folder, const std::string& pluginPath, const std::string& program,
            std::ostream& out, std::ostream& err) {
    try {
        std::error_code ec;
        // A folder that already exists leaves ec clear, and missing parents are created too. The
        // error_code form is used so that the message can name the -o flag and the folder.
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            throw ProgramError("-o " + folder + ": cannot create the folder: " + ec.message());
        }
        const std::filesystem::path dir(folder);
        const std::string scenePath = (dir / "scene.exr").string();
        WriteSceneExr(scenePath, RenderScene(960, 540));
        out << "wrote " << scenePath
            << ": the built-in scene, with object-ID, material-ID and coverage channels\n";

        SessionOptions options;
        options.pluginPath = pluginPath;
        options.input = scenePath;
        options.framesKept = 3; // one layer for each kind and coverage the mattes ask for
        LayerSession session(options);
        layerio::OutputOptions png;
        png.pngBits = 8;
        const std::string beauty = (dir / "scene.png").string();
        layerio::WriteImage(beauty, session.frame(0)->colour, png);
        out << "wrote " << beauty << ": the layer as it comes in, unmatted\n";

        // Kept outside the loop so that one set of buffers serves all the renders. Each matte must
        // be written to its file before the next render reuses the output.
        FrameBuffers buffers;
        for (const DemoMatte& m : Mattes) {
            // A new request for each row starts from the defaults, so a feather or invert set for
            // one matte is not carried into the next request.
            ControlRequest controls;
            controls.channel = m.channel;
            controls.id = m.id;
            controls.invert = m.invert;
            controls.coverage = m.coverage;
            controls.feather = m.feather;
            session.controls().apply(controls);
            const std::string path = (dir / m.file).string();
            session.render(0, refhost::FrameSettings{}, buffers);
            layerio::WriteImage(path, buffers.output, png);
            out << "wrote " << path << ": " << m.what << "\n";
        }
        out << "Try: " << program << " render " << scenePath << " -o matte.png --id 4\n";
        out << "Try: " << program << " view " << scenePath << "\n"
            << "     and open the address it prints: a click on the blue sphere picks object 2\n";
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

ProgramCommand AddDemoCommand(CLI::App& program, const std::string& defaultPlugin,
                              const std::string& programName) {
    struct Flags {
        std::string folder = DefaultDemoFolder;
        std::string plugin;
    };
    // The parser writes into these fields after this function has returned, so they live on the
    // heap; the callback's copy of the pointer keeps them alive until the command has run.
    auto f = std::make_shared<Flags>();
    f->plugin = defaultPlugin;
    CLI::App* cmd = program.add_subcommand(
        "demo", "make the built-in scene and write a few mattes of it as PNG files");
    // The default shown in the help is the value the field holds at this call, so the folder has
    // to be set before it.
    cmd->add_option("-o,--output", f->folder, "the folder to write into")->capture_default_str();
    AddPluginOption(cmd, f->plugin);
    return {cmd, [f, programName](std::ostream& out, std::ostream& err) {
                return RunDemo(f->folder, f->plugin, programName, out, err);
            }};
}

} // namespace zarnith_host
