// What a layer lacks of what the controls ask for: a channel of the chosen kind (the effect then
// leaves the layer as it is), or, with Use Coverage on, a coverage channel.
#pragma once

#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/layer.h"

namespace zarnith_host {

struct ChannelCheck {
    bool unmatted = false; // no channel of the chosen kind
    // "note: SOURCE has no object-ID channel (--object-channel; recognised: ...)" when unmatted
    // (each command adds what became of the layer); else the loader's note on where the channels
    // came from, when it made one; else "note: SOURCE has no coverage channel (...): Use Coverage
    // changes nothing" when only coverage is missing; else empty. One line at most.
    std::string note;
    // The loader's warnings (IDs that cannot be trusted, loaded as allowed; manifests set aside),
    // one line each, for every command to show beside the note.
    std::vector<std::string> warnings;
};

ChannelCheck CheckChannels(const layerio::Layer& layer, layerio::AuxKind kind, bool coverage);

} // namespace zarnith_host
