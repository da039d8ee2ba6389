#include "zarnith-host/sample_command.h"

#include <memory>
#include <ostream>

#include "layerio/layer_file.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/sample_scene.h"

namespace zarnith_host {

int RunSample(const std::string& output, Size s, bool cryptomatte, std::ostream& out,
              std::ostream& err) {
    try {
        if (layerio::OutputFormatOf(output, "-o") != layerio::OutputFormat::Exr) {
            throw ProgramError("-o " + output +
                               ": the built-in scene is written as OpenEXR (a name ending .exr)");
        }
        const SceneImage scene = RenderScene(s.width, s.height, cryptomatte);
        WriteSceneExr(output, scene);
        out << "wrote " << output << " (" << s.width << " x " << s.height
            << "; channels R, G, B, A, " << SceneObjectChannel << ", " << SceneMaterialChannel
            << ", " << SceneCoverageChannel;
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
        std::string output;
        std::string size = DefaultSceneSize;
        bool cryptomatte = true;
    };
    auto f = std::make_shared<Flags>();
    CLI::App* cmd = program.add_subcommand("sample", "write the built-in scene as an OpenEXR file");
    cmd->add_option("-o,--output", f->output, "the file, .exr")->required();
    cmd->add_option("--size", f->size, "WIDTHxHEIGHT")->capture_default_str();
    cmd->add_flag("--cryptomatte,!--no-cryptomatte", f->cryptomatte,
                  "with Cryptomatte layers of its objects and materials (default: with)");
    return {cmd, [f](std::ostream& out, std::ostream& err) {
                Size size;
                return ParseThenRun(
                    err, [&] { size = ParseSize(f->size, "--size", 8192); },
                    [&] { return RunSample(f->output, size, f->cryptomatte, out, err); });
            }};
}

} // namespace zarnith_host
