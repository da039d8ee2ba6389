// A selection of several IDs presented to the effect, which holds one ID: the host serves an ID
// channel in which every chosen pixel carries one selection ID (the smallest chosen number) and
// every other pixel another value, and sets ID Selection to it. A render of the set is then one
// run of the effect, with Invert, coverage and feather as for one ID.
//
// IDs from an ID pass, and Cryptomatte IDs with Use Coverage off: a pixel is chosen when its ID
// (for Cryptomatte its rank-0 number) is in the set; coverage is the layer's as it stands.
//
// Cryptomatte IDs with Use Coverage on give the exact Cryptomatte matte, from every rank. Let s be
// the coverage of the chosen IDs summed over the pixel's ranks, and a its alpha:
// - Invert off: the selection ID marks every pixel with s > 0, and the coverage served is s / a,
//   clamped to 0..1. The effect keeps the marked pixels and weights each by its coverage: alpha
//   a × s / a = s, the standard matte (a where s exceeds a).
// - Invert on: the selection ID marks the pixels that are wholly chosen (s ≥ a, to 1/1024 of a),
//   which the effect clears, and the coverage served is 1 − s / a. The effect weights a kept pixel
//   only when it or a direct neighbour carries the selection ID, so a partly chosen pixel beside a
//   wholly chosen one gets a − s exactly; one with no wholly chosen neighbour (a thin or wholly
//   partial object) keeps its alpha a.
// ID 0 in a Cryptomatte set stands for the pixels without a rank-0 ID, as wholly chosen.
#pragma once

#include <cstdint>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/id_selection.h"
#include "layerio/layer.h"
#include "refhost/channel_store.h"

namespace layerio {

struct PresentedSelection {
    uint32_t id = 0; // the value for ID Selection
    // Channels to serve in place of the layer's channels of the same type; none when the layer's
    // own channels present the selection (one ID, or no ID channel of the kind).
    std::vector<refhost::Channel> channels;
};

// The channels that present `selection` of `kind`'s IDs for a render with Use Coverage and Invert
// as given. One pass over the layer, on row blocks on all cores.
PresentedSelection PresentSelection(const Layer& layer, AuxKind kind, const Selection& selection,
                                    bool coverage, bool invert);

// The presented channels in the layer's place for as long as it lives; then the layer's own again.
class ChannelsPresented {
public:
    ChannelsPresented(Layer& layer, std::vector<refhost::Channel>& channels);
    ~ChannelsPresented();
    ChannelsPresented(const ChannelsPresented&) = delete;
    ChannelsPresented& operator=(const ChannelsPresented&) = delete;

private:
    static constexpr size_t Appended = ~size_t(0); // a type the layer lacked, appended to it
    struct Slot {
        size_t presented; // index in the presented channels
        size_t layer;     // index in the layer's channels, or Appended
    };
    Layer& layer_;
    std::vector<refhost::Channel>& channels_;
    std::vector<Slot> slots_;
};

} // namespace layerio
