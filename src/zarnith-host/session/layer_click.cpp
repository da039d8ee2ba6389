/*
 * Sends one click in three stages: set up the event state and test the point, lend the channels
 * and send the command, then take the channels back and judge the answer. A refused click throws
 * before the channels move, so the layer is untouched.
 */
#include "zarnith-host/session/layer_click.h"

#include "zarnith-host/program_error.h"
#include "zarnith-host/session/effect_session.h"

namespace zarnith_host {

InfoPanel ClickOnLayer(refhost::Host& host, layerio::Layer& layer, const LayerClick& click) {
    // Comes before the view and placement are filled in; the infoDraws test below needs a count
    // that covers this click alone.
    host.events.reset();
    (click.windowKind == WindowKindLayer ? host.events.layerWindow
                                         : host.events.compositionWindow) = click.view;
    host.events.layer = click.placement;
    const std::string refusal = host.events.clickRefusal(click.at.x, click.at.y, click.windowKind,
                                                         click.time, host.in.timeScale);
    if (!refusal.empty()) {
        throw ProgramError(layer.source + ": " + refusal);
    }
    // Emptied first, so the swap leaves the layer with an empty list during the click.
    host.channels.clear();
    host.channels.channels().swap(layer.channels);
    host.in.layerWidth = layer.width();
    host.in.layerHeight = layer.height();
    host.in.currentTime = click.time;
    // The click reads the full-resolution channels: no downsampling left from a preview frame.
    host.in.downsampleX = {1, 1};
    host.in.downsampleY = {1, 1};
    host.clearMessage();
    const HostErr code = host.click(click.at.x, click.at.y, click.windowKind);
    // Swapped back before the checks below, so their throws still leave the layer with its
    // channels.
    host.channels.channels().swap(layer.channels);
    host.channels.clear();
    if (host.errorShown() || code != ErrNone) {
        throw ProgramError(layer.source + ": the click failed: " + DescribeFailure(host, code));
    }
    if (host.events.infoDraws == 0) {
        throw ProgramError(layer.source +
                           ": the plug-in did not answer the click in the info panel");
    }
    return {host.events.infoLine1, host.events.infoLine2};
}

} // namespace zarnith_host
