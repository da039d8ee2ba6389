/*
 * Declares the `sample` subcommand and writes the built-in scene to one EXR file or to a numbered
 * sequence. The flags are bound to a shared Flags object; when the command runs, its callback
 * first converts the size and frame texts into SampleOptions and then calls RunSample. RunSample
 * checks the output name against the options before it renders, writes a file per frame and prints
 * one summary, turning exceptions into a message and ExitFailed.
 */
#include "zarnith-host/sample_command.h"

#include <memory>
#include <ostream>

#include "layerio/layer_file.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/sample_scene.h"

namespace zarnith_host {

int RunSample(const SampleOptions& o, std::ostream& out, std::ostream& err) {
    try {
        if (layerio::OutputFormatOf(o.output, "-o") != layerio::OutputFormat::Exr) {
            throw ProgramError("-o " + o.output +
                               ": the built-in scene is written as OpenEXR (a name ending .exr)");
        }
        const FramePattern pattern(o.output, "-o");
        // The frame field and --frames must come together: a range without a field would write its
        // frames over one another, and a field without a range has no number to fill it.
        if (pattern.hasField() != o.frames.has_value()) {
            throw ProgramError("-o " + o.output +
                               (o.frames ? " has no frame field (such as %04d) for --frames"
                                         : " has a frame field: give the frames with --frames "
                                           "FIRST-LAST"));
        }
        const FrameRange frames = o.frames.value_or(FrameRange{});
        const Size s = o.size;
        // Declared outside the loop because the summary reads the Cryptomatte layers of the last
        // frame rendered.
        SceneImage scene;
        for (int i = 0; i < frames.count(); ++i) {
            const int frame = frames.first + i;
            scene = RenderScene(s.width, s.height, o.cryptomatte, frame);
            WriteSceneExr(pattern.expand(frame), scene);
        }
        out << "wrote "
            << (o.frames ? std::to_string(frames.count()) + " frames: " +
                               pattern.expand(frames.first) + " to " + pattern.expand(frames.last)
                         : o.output)
            << " (" << s.width << " x " << s.height << "; channels R, G, B, A, "
            << SceneObjectChannel << ", " << SceneMaterialChannel << ", " << SceneCoverageChannel;
        // Three rank layers of a name X print as "X00 to X02", a single one as "X00"; without
        // Cryptomatte the list is empty.
        for (const SceneCryptomatte& c : scene.cryptomatte) {
            out << "; Cryptomatte " << c.name << " in " << c.name << "00"
                << (c.rankLayers > 1 ? " to " + c.name + RankLayerDigits(c.rankLayers - 1) : "");
        }
        out << ")\n";
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

ProgramCommand AddSampleCommand(CLI::App& program) {
    struct Flags {
        SampleOptions options;
        std::string size = DefaultSceneSize;
        std::string frames;
    };
    // CLI11 keeps references to the bound variables and fills them in after this function has
    // returned, so the callback's copy of the pointer has to keep them alive.
    auto f = std::make_shared<Flags>();
    CLI::App* cmd = program.add_subcommand("sample", "write the built-in scene as an OpenEXR file");
    cmd->add_option("-o,--output", f->options.output, "the file, .exr")->required();
    cmd->add_option("--size", f->size, "WIDTHxHEIGHT")->capture_default_str();
    // The ! makes --no-cryptomatte set the same flag to false.
    cmd->add_flag("--cryptomatte,!--no-cryptomatte", f->options.cryptomatte,
                  "with Cryptomatte layers of its objects and materials (default: with)");
    cmd->add_option("--frames", f->frames,
                    "a sequence in which the scene moves: FIRST-LAST, with -o scene.%04d.exr");
    return {cmd, [f](std::ostream& out, std::ostream& err) {
                SampleOptions& o = f->options;
                return ParseThenRun(
                    err,
                    [&] {
                        o.size = ParseSize(f->size, "--size", 8192);
                        // An empty text leaves `frames` unset, which RunSample takes as a request
                        // for one file.
                        if (!f->frames.empty()) {
                            o.frames = ParseFrameRange(f->frames);
                        }
                    },
                    [&] { return RunSample(o, out, err); });
            }};
}

} // namespace zarnith_host
