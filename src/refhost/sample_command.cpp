/*
 * Renders the built-in scene at the requested size and writes it as an OpenEXR file, reporting the
 * result on one stream and errors on the other.
 */
#include "sample_command.h"

#include <ostream>

#include "command_args.h"
#include "layer_file.h"
#include "program_error.h"
#include "sample_scene.h"

namespace refhost {

int RunSample(const std::string& output, const std::string& size, std::ostream& out,
              std::ostream& err) {
    try {
        // Checked first, so a wrong file name is refused before any rendering is done.
        if (OutputFormatOf(output, "-o") != OutputFormat::Exr) {
            throw ProgramError("-o " + output +
                               ": the built-in scene is written as OpenEXR (a name ending .exr)");
        }
        const Size s = ParseSize(size, "--size", 8192);
        WriteSceneExr(output, RenderScene(s.width, s.height));
        out << "wrote " << output << " (" << s.width << " x " << s.height
            << "; channels R, G, B, A, " << SceneObjectChannel << ", " << SceneMaterialChannel
            << ", " << SceneCoverageChannel << ")\n";
        return ExitOk;
    } catch (const std::exception& e) {
        // Exceptions derived from std::exception end here as one line and a failing exit code.
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace refhost
