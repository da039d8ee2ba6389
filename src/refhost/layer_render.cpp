#include "layer_render.h"

#include "effect_session.h"
#include "program_error.h"
#include "progress_bar.h"

namespace refhost {

Image RenderLayer(Host& host, const Layer& layer, const FrameSettings& settings) {
    host.channels.clear();
    for (const Channel& c : layer.channels) {
        host.channels.add(c);
    }
    const Image converted =
        settings.depth == 32 ? Image() : ConvertToDepth(layer.colour, settings.depth);
    const Image& input = settings.depth == 32 ? layer.colour : converted;
    host.clearMessage();
    host.render.reset(); // the desk's record of the last frame only
    Image output;
    const HostErr code = host.render.renderFrame(input, settings, output);
    host.channels.clear();
    if (code != ErrNone) {
        if (code == HostErrInterruptCancel && StopRequested()) {
            throw ProgramError(layer.source + ": interrupted");
        }
        throw ProgramError(layer.source +
                           ": the plug-in failed to render: " + DescribeFailure(host, code));
    }
    const std::string imbalance = host.render.imbalance();
    if (!imbalance.empty()) {
        throw ProgramError(layer.source + ": the plug-in left " + imbalance);
    }
    return output;
}

} // namespace refhost
