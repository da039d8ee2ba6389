// The auxiliary channel that holds the IDs: material IDs or object IDs, as the Aux. Channel control
// chooses. One descriptor of each kind serves the render passes and click-to-pick alike.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "zarnith/channel_sample.h"
#include "zarnith/string_table.h"

namespace zarnith {

struct IdChannelKind {
    uint32_t channelType; // what the channel suite finds the channel by
    // The data type the channel's description and samples must have; it names the sample type
    // (ChannelValue<uint8_t> or ChannelValue<uint16_t>, channel_sample.h).
    uint32_t dataType;
    StringIndex foundText;        // the info-panel line formatted with the ID found
    StringIndex notAvailableText; // the info-panel line when no ID is found
};

inline constexpr IdChannelKind MaterialIdKind = {
    ChannelTypeMaterial, ChannelValue<uint8_t>::dataType, STR_MATERIAL_ID, STR_MATERIAL_ID_NA};
inline constexpr IdChannelKind ObjectIdKind = {
    ChannelTypeObjectId, ChannelValue<uint16_t>::dataType, STR_OBJECT_ID, STR_OBJECT_ID_NA};

// The Aux. Channel value 1 is "Material ID"; every other value means the object channel.
inline const IdChannelKind& IdChannelKindOf(int32_t auxChannelValue) {
    return auxChannelValue == 1 ? MaterialIdKind : ObjectIdKind;
}

// Calls fn with a value of the kind's sample type (uint8_t for material IDs, uint16_t for object
// IDs) and returns its result: the one place where a kind becomes a type.
template <typename Fn> decltype(auto) WithIdSampleType(const IdChannelKind& kind, Fn&& fn) {
    if (kind.dataType == MaterialIdKind.dataType) {
        return fn(uint8_t{});
    }
    return fn(uint16_t{});
}

} // namespace zarnith
