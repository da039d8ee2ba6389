// Every rank of a Cryptomatte layer, pixel by pixel: which IDs cover the pixel and how much, for
// exact mattes of a selection and for a readout of a pixel.
//
// Only the ranks that cover a pixel are kept (an ID other than 0 with coverage above 0), in rank
// order, so that the memory follows what the image holds: one count per pixel and eight bytes per
// covering rank. Every rank of the layer is read (up to its 100 rank layers, 200 ranks).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/id_names.h"

namespace layerio {

// An allocator whose new elements are left as they are: every entry of the ranks is written once,
// by the pass that reads its band of rows, so that growing them costs no pass of its own.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct IdRanks {
    AuxKind kind = AuxKind::Object;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> counts; // per pixel: how many ranks
                                                                  // cover it (at most 200)
    std::vector<uint64_t> rowStart; // per row (and one past the last): its first entry
    // Per entry: the ID's key (its number, from 1, as IdNames numbers it; beyond the numbers,
    // names.size() + 1 + its index in extraBits) and its coverage of the pixel (not over alpha).
    std::vector<uint32_t, UninitialisedAllocator<uint32_t>> keys;
    std::vector<float, UninitialisedAllocator<float>> coverage;
    std::vector<uint32_t> extraBits; // IDs that cover pixels only at ranks above 0 and have no
                                     // manifest entry, in the order of their hex IDs
    size_t numbered = 0;             // the names' count: keys up to it are numbers

    // The number of keys (the largest key + 1).
    size_t keyCount() const { return numbered + extraBits.size() + 1; }
};

// One rank at a pixel, for a readout.
struct RankSample {
    uint32_t number = 0; // the ID's number, 0 when it has none (it is rank 0 nowhere)
    std::string name;    // its manifest name, else its hex ID
    float coverage = 0.0f;
};

// The ranks that cover pixel (x, y), rank 0 first; empty outside the image.
std::vector<RankSample> RanksAt(const IdRanks& ranks, const IdNames& names, int32_t x, int32_t y);

} // namespace layerio
