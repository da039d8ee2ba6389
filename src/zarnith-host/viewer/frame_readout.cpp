/*
 * Copies a layer's ID and coverage channels into a readout that also shares the layer itself.
 * Channel lookups answer from the copies, name lookups from the shared layer.
 */
#include "zarnith-host/viewer/frame_readout.h"

#include "layerio/cryptomatte_channels.h"

namespace zarnith_host::viewer {
namespace {

std::optional<refhost::Channel> CopyOf(const layerio::Layer& layer, layerio::AuxKind kind) {
    const refhost::Channel* c = layer.find(layerio::Info(kind).channelType);
    return c != nullptr ? std::optional<refhost::Channel>(*c) : std::nullopt;
}

} // namespace

const refhost::Channel* FrameReadout::ids(layerio::AuxKind kind) const {
    // Kinds other than Material and Object get the coverage channel.
    const std::optional<refhost::Channel>& c =
        kind == layerio::AuxKind::Material ? material
                                           : (kind == layerio::AuxKind::Object ? object : coverage);
    // Points into this readout, so it is valid only as long as the readout is.
    return c ? &*c : nullptr;
}

const layerio::IdNames* FrameReadout::names(layerio::AuxKind kind) const {
    return layerio::FindIdNames(*layer, kind);
}

std::shared_ptr<const FrameReadout> MakeReadout(std::shared_ptr<const layerio::Layer> layer) {
    auto r = std::make_shared<FrameReadout>();
    r->object = CopyOf(*layer, layerio::AuxKind::Object);
    r->material = CopyOf(*layer, layerio::AuxKind::Material);
    r->coverage = CopyOf(*layer, layerio::AuxKind::Coverage);
    // Moved last, because the copies above still read through `layer`.
    r->layer = std::move(layer);
    return r;
}

} // namespace zarnith_host::viewer
