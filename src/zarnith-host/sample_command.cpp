#include "zarnith-host/sample_command.h"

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
        if (pattern.hasField() != o.frames.has_value()) {
            throw ProgramError("-o " + o.output +
                               (o.frames ? " has no frame field (such as %04d) for --frames"
                                         : " has a frame field: give the frames with --frames "
                                           "FIRST-LAST"));
        }
        const FrameRange frames = o.frames.value_or(FrameRange{});
        const Size s = o.size;
        SceneImage scene;
        for (int frame = frames.first; frame <= frames.last; ++frame) {
            scene = RenderScene(s.width, s.height, o.cryptomatte, frame);
            WriteSceneExr(pattern.expand(frame), scene);
        }
        out << "wrote "
            << (o.frames ? std::to_string(frames.count()) + " frames: " +
                               pattern.expand(frames.first) + " to " + pattern.expand(frames.last)
                         : o.output)
            << " (" << s.width << " x " << s.height << "; channels R, G, B, A, "
            << SceneObjectChannel << ", " << SceneMaterialChannel << ", " << SceneCoverageChannel;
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
