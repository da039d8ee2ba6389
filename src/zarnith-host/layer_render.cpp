/*
 * Sends one layer through the plug-in: converts its colour if the depth asks for it, lends its
 * channels to the host for the call, renders, and turns a failure into a ProgramError that begins
 * with the layer's source. The overload that takes FrameBuffers does the work; the other gives it
 * buffers of its own and moves the output out.
 */
#include "zarnith-host/layer_render.h"

#include <utility>

#include "zarnith-host/effect_session.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/progress_bar.h"

namespace zarnith_host {

namespace {

// The layer's channels in the host's store for one frame.
class ChannelsLent {
public:
    // Swaps the two vectors instead of copying channel data, so the layer's own list does not hold
    // its channels while this object lives. The store and the layer must both outlive it.
    ChannelsLent(refhost::ChannelStore& store, std::vector<refhost::Channel>& channels)
        : store_(store), channels_(channels) {
        store_.clear();
        store_.channels().swap(channels_);
    }
    ~ChannelsLent() {
        // Runs on an exception too, so the layer gets its channels back. The swap has to come
        // before the clear, which would otherwise act on a store still holding them.
        store_.channels().swap(channels_);
        store_.clear();
    }
    ChannelsLent(const ChannelsLent&) = delete;
    ChannelsLent& operator=(const ChannelsLent&) = delete;

private:
    refhost::ChannelStore& store_;
    std::vector<refhost::Channel>& channels_;
};

} // namespace

refhost::Image RenderLayer(refhost::Host& host, layerio::Layer& layer,
                           const refhost::FrameSettings& settings) {
    FrameBuffers buffers;
    RenderLayer(host, layer, settings, buffers);
    return std::move(buffers.output);
}

void RenderLayer(refhost::Host& host, layerio::Layer& layer, const refhost::FrameSettings& settings,
                 FrameBuffers& buffers) {
    // At depth 32 the layer's colour is passed as it is and buffers.input is left alone.
    if (settings.depth != 32) {
        layerio::ConvertToDepth(layer.colour, settings.depth, buffers.input);
    }
    const refhost::Image& input = settings.depth == 32 ? layer.colour : buffers.input;
    refhost::Image& output = buffers.output;
    host.clearMessage();
    host.render.reset(); // the service's record of the last frame only
    HostErr code = ErrNone;
    {
        // The inner block ends the loan as soon as the render returns, before the result is
        // examined.
        const ChannelsLent lent(host.channels, layer.channels);
        code = host.render.renderFrame(input, settings, output);
    }
    if (code != ErrNone) {
        // A cancel code counts as an interruption only if a stop was requested; otherwise it is
        // reported as a plug-in failure.
        if (code == HostErrInterruptCancel && StopRequested()) {
            throw ProgramError(layer.source + ": interrupted");
        }
        throw ProgramError(layer.source +
                           ": the plug-in failed to render: " + DescribeFailure(host, code));
    }
    // Checked even though the render reported success: a non-empty imbalance still fails the
    // frame.
    const std::string imbalance = host.imbalance();
    if (!imbalance.empty()) {
        throw ProgramError(layer.source + ": the plug-in left " + imbalance);
    }
}

} // namespace zarnith_host
