/*
 * Condenses what a layer lacks into at most one note, chosen by priority, and passes the loader's
 * warnings on unchanged.
 */
#include "zarnith-host/session/channel_check.h"

namespace zarnith_host {

ChannelCheck CheckChannels(const layerio::Layer& layer, layerio::AuxKind kind, bool coverage) {
    ChannelCheck check;
    check.warnings = layer.warnings;
    const layerio::AuxKindInfo& k = layerio::Info(kind);
    // The branch order is the priority: a missing channel of the kind hides any loader note, and a
    // loader note hides a missing coverage channel.
    if (layer.find(k.channelType) == nullptr) {
        check.unmatted = true;
        check.note = "note: " + layer.source + " has no " + k.title + " channel (" + k.flag +
                     "; recognised: " + k.fileNames + ")";
    } else if (!layer.notes.empty()) {
        check.note = layer.notes.front();
    } else if (coverage && layer.find(ChannelTypeCoverage) == nullptr) {
        check.note = "note: " + layer.source + " has no coverage channel (--coverage-channel; " +
                     "recognised: " + layerio::Info(layerio::AuxKind::Coverage).fileNames +
                     "): Use Coverage changes nothing";
    }
    return check;
}

} // namespace zarnith_host
