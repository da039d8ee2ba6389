/*
 * Renders one frame by choosing the input image, resetting the host's per-frame records and
 * lending it the layer's channels until the call returns. The layer has no channels meanwhile, so
 * two threads must not render the same Layer object at once.
 */
#include "zarnith-host/session/layer_render.h"

namespace zarnith_host {

namespace {

// The layer's channels in the host's store for one frame.
class ChannelsLent {
public:
    ChannelsLent(refhost::ChannelStore& store, std::vector<refhost::Channel>& channels)
        : store_(store), channels_(channels) {
        store_.clear();
        store_.channels().swap(channels_);
    }
    // Runs on an exception too, so the layer regains its channels however the render ends.
    ~ChannelsLent() {
        store_.channels().swap(channels_);
        store_.clear();
    }
    // A copy's destructor would swap a second time and undo the return.
    ChannelsLent(const ChannelsLent&) = delete;
    ChannelsLent& operator=(const ChannelsLent&) = delete;

private:
    refhost::ChannelStore& store_;
    std::vector<refhost::Channel>& channels_;
};

} // namespace

HostErr RenderLayer(refhost::Host& host, layerio::Layer& layer,
                    const refhost::FrameSettings& settings, FrameBuffers& buffers) {
    // At 32 bits the layer's colour is passed directly, and buffers.input keeps whatever an
    // earlier frame left.
    if (settings.depth != 32) {
        layerio::ConvertToDepth(layer.colour, settings.depth, buffers.input);
    }
    const refhost::Image& input = settings.depth == 32 ? layer.colour : buffers.input;
    refhost::Image& output = buffers.output;
    host.clearMessage();
    host.render.reset(); // the records of the last frame only
    host.progressCalls.clear();
    const ChannelsLent lent(host.channels, layer.channels);
    return host.renderFrame(input, settings, output);
}

} // namespace zarnith_host
