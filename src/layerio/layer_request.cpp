/*
 * Picks one of the request's channel names by kind, returning a reference that lives as long as
 * the request.
 */
#include "layerio/layer_request.h"

namespace layerio {

const std::string& RequestedChannelName(const LayerRequest& r, AuxKind kind) {
    switch (kind) {
    case AuxKind::Object:
        return r.objectChannel;
    case AuxKind::Material:
        return r.materialChannel;
    case AuxKind::Coverage:
        break;
    }
    return r.coverageChannel;
}

} // namespace layerio
