/*
 * Renders one layer frame and turns failures into ProgramError. The layer's channels are swapped
 * into the host's store just for the render call, and the effect's bookkeeping is checked once it
 * has succeeded.
 */
#include "layer_render.h"

#include "effect_session.h"
#include "program_error.h"
#include "progress_bar.h"

namespace refhost {

namespace {

// The layer's channels in the host's store for one frame.
class ChannelsLent {
public:
    ChannelsLent(ChannelStore& store, std::vector<Channel>& channels)
        : store_(store), channels_(channels) {
        // The store is emptied first, so the swap does not hand old channels to the layer.
        store_.clear();
        store_.channels().swap(channels_);
    }
    // Runs on exceptions too, so the layer gets its channels back however the render ends.
    ~ChannelsLent() {
        store_.channels().swap(channels_);
        store_.clear();
    }
    ChannelsLent(const ChannelsLent&) = delete;
    ChannelsLent& operator=(const ChannelsLent&) = delete;

private:
    ChannelStore& store_;
    std::vector<Channel>& channels_;
};

} // namespace

Image RenderLayer(Host& host, Layer& layer, const FrameSettings& settings) {
    // At depth 32 the layer's colour is used directly, without a copy.
    const Image converted =
        settings.depth == 32 ? Image() : ConvertToDepth(layer.colour, settings.depth);
    const Image& input = settings.depth == 32 ? layer.colour : converted;
    host.clearMessage();
    host.render.reset(); // the desk's record of the last frame only
    Image output;
    HostErr code = ErrNone;
    {
        const ChannelsLent lent(host.channels, layer.channels);
        code = host.render.renderFrame(input, settings, output);
    }
    if (code != ErrNone) {
        // A cancel code without a stop request is reported as an ordinary render failure.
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
