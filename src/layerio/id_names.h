// The names of a layer's IDs, where its IDs came from Cryptomatte: number N (from 1) is names[N-1].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"

namespace layerio {

struct IdNames {
    AuxKind kind = AuxKind::Object;
    std::string layer;              // the Cryptomatte layer's name
    std::vector<std::string> names; // by number - 1: the manifest's names, then hex IDs
    std::vector<uint32_t> bits;     // the Cryptomatte ID of each number
    size_t named = 0;               // how many of them the manifest names
    std::string manifestFault;      // why the manifest was set aside (cryptomatte.h), else empty
    // Where the manifest names more objects than can be numbered: its names whose IDs this
    // frame's pixels lack, sorted, left without a number (a selection of them is empty).
    std::vector<std::string> absentNames;

    // The name of number `id`, or nullptr for 0 and numbers beyond the list.
    const std::string* nameOf(uint32_t id) const {
        return id >= 1 && id <= names.size() ? &names[id - 1] : nullptr;
    }
    // The number of a name: a manifest name, a hex ID as listed, or (for a file without a
    // manifest) a name whose hash is among the IDs. Nothing when no ID has that name.
    std::optional<uint32_t> numberOf(const std::string& name) const;
    // The number that pixels of number `id`'s Cryptomatte ID carry: `id` itself, or where names
    // share one ID (a collision of their hashes), the first number with that ID.
    uint32_t numberOfId(uint32_t id) const;
    // Up to `count` names nearest to `name` (by edit distance), nearest first.
    std::vector<std::string> nearest(const std::string& name, size_t count) const;
};

} // namespace layerio
