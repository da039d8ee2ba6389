// The auxiliary channels of the input layer, and "PF QZ Channel Suite" version 1 over them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/channels.h"

namespace refhost {

// One auxiliary channel. The samples are stored as the chunk presents them: rows of `rowBytes`
// bytes, each sample `dimension` values of `dataType`.
struct Channel {
    uint32_t channelType = 0; // ChannelType*
    uint32_t dataType = 0;    // DataType* of the values, as the chunk delivers them
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t dimension = 1;
    int32_t rowBytes = 0;
    std::vector<unsigned char> bytes;
    // What FindChannelByType reports as the data type, when it is to differ from the chunk's.
    std::optional<uint32_t> describedDataType;
    // A chunk delivered as it stands instead of one made from the fields above (for records that
    // no well-behaved channel has: null data, negative or huge row bytes).
    std::optional<ChannelChunk> rawChunk;
};

// Bytes of one value of a data type; 0 for an unknown type.
int32_t BytesPerValue(uint32_t dataType);

// A channel of `width` x `height` samples of one value, zero-filled, tightly packed.
Channel MakeChannel(uint32_t channelType, uint32_t dataType, int32_t width, int32_t height,
                    const std::string& name = "");

// Value accessors for MakeChannel's layout (dimension 1).
void SetSample(Channel& channel, int32_t x, int32_t y, double value);
double GetSample(const Channel& channel, int32_t x, int32_t y);

class ChannelStore {
public:
    ChannelStore();

    // Adds a channel to the input layer; returns its index.
    int add(Channel channel);
    void clear();
    std::vector<Channel>& channels() { return channels_; }
    const std::vector<Channel>& channels() const { return channels_; }

    // The operations behind the suite (the fault plan is applied by the host's trampolines).
    HostErr count(int32_t paramIndex, int32_t* count) const;
    HostErr byIndex(int32_t paramIndex, int32_t index, uint8_t* found, ChannelRef* ref,
                    ChannelDesc* desc) const;
    HostErr findByType(int32_t paramIndex, uint32_t type, uint8_t* found, ChannelRef* ref,
                       ChannelDesc* desc) const;
    HostErr checkout(const ChannelRef* ref, uint32_t dataType, ChannelChunk* chunk);
    HostErr checkin(const ChannelRef* ref, ChannelChunk* chunk);

    int checkouts() const { return checkouts_; }
    int checkins() const { return checkins_; }
    int outstanding() const { return checkouts_ - checkins_; }

private:
    const Channel* resolve(const ChannelRef* ref) const;
    void describe(size_t index, ChannelRef* ref, ChannelDesc* desc) const;

    std::vector<Channel> channels_;
    int checkouts_ = 0;
    int checkins_ = 0;
};

} // namespace refhost
