#include "zarnith-host/sample_command.h"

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

} // namespace zarnith_host
