// What the page reads from a loaded frame without the host: its colour, its IDs and coverage,
// its Cryptomatte names. A render lends the layer's channels to the host for the frame, so the
// readout keeps copies of them; the colour it shares with the layer, which nothing writes once
// read. Hover readouts, the names list and the planes a view shows are served from it while a
// render runs.
#pragma once

#include <memory>
#include <optional>

#include "layerio/layer.h"

namespace zarnith_host::viewer {

struct FrameReadout {
    std::shared_ptr<const layerio::Layer> layer; // its colour, size, source and names
    std::optional<refhost::Channel> object;
    std::optional<refhost::Channel> material;
    std::optional<refhost::Channel> coverage;

    const refhost::Channel* ids(layerio::AuxKind kind) const;
    // The names of `kind`'s IDs, where they came from Cryptomatte.
    const layerio::IdNames* names(layerio::AuxKind kind) const;
};

// Copies the channels of `layer` (before a render lends them out).
std::shared_ptr<const FrameReadout> MakeReadout(std::shared_ptr<const layerio::Layer> layer);

} // namespace zarnith_host::viewer
