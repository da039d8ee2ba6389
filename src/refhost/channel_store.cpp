/*
 * Stores the input layer's auxiliary channels and answers the channel suite's calls on them. A
 * lookup by index or type fills a tagged reference, checkout turns that reference into a chunk
 * that points at the stored samples, and checkin takes the chunk back. The tag in the reference
 * and the one in the chunk are tested before use, and two counters record the successful
 * check-outs and check-ins. A lookup that finds nothing still succeeds and says so through its
 * found flag.
 */
#include "refhost/channel_store.h"

#include <cstring>

#include "host/host_types.h"

namespace refhost {
namespace {

// A reference names the channel by index + 1 and carries a tag, so that a zeroed or foreign
// reference is recognised.
constexpr uint64_t RefTag = 0x5A524E4843484E4Cull;

} // namespace

int32_t BytesPerValue(uint32_t dataType) {
    switch (dataType) {
    case DataTypeU8:
        return 1;
    case DataTypeU16:
        return 2;
    case DataTypeF32:
        return 4;
    case DataTypeF64:
        return 8;
    default:
        return 0;
    }
}

// An unknown data type has 0 bytes per value, which gives zero row bytes and an empty buffer. For
// example, 5 x 3 samples of DataTypeF32 take 20 bytes a row and 60 in all.
Channel MakeChannel(uint32_t channelType, uint32_t dataType, int32_t width, int32_t height,
                    const std::string& name) {
    Channel c;
    c.channelType = channelType;
    c.dataType = dataType;
    c.name = name;
    c.width = width;
    c.height = height;
    c.dimension = 1;
    c.rowBytes = width * BytesPerValue(dataType);
    // A negative height is taken as 0 before the cast, since size_t would turn it into a huge
    // size.
    c.bytes.assign(size_t(c.rowBytes) * size_t(height > 0 ? height : 0), 0);
    return c;
}

// The coordinates are not checked, so x and y must lie inside the channel. In a DataTypeU16
// channel 5 samples wide, sample (3, 2) starts at byte 2 * 10 + 3 * 2 = 26.
void SetSample(Channel& channel, int32_t x, int32_t y, double value) {
    unsigned char* p =
        channel.bytes.data() + size_t(y) * size_t(channel.rowBytes) +
        size_t(x) * size_t(channel.dimension) * size_t(BytesPerValue(channel.dataType));
    switch (channel.dataType) {
    case DataTypeU8: {
        // The cast drops the fraction, so 3.9 is stored as 3; the truncated value has to fit the
        // type, because C++ leaves the conversion undefined otherwise.
        const uint8_t v = uint8_t(value);
        std::memcpy(p, &v, 1);
        break;
    }
    case DataTypeU16: {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
        break;
    }
    case DataTypeF32: {
        const float v = float(value);
        std::memcpy(p, &v, 4);
        break;
    }
    case DataTypeF64:
        std::memcpy(p, &value, 8);
        break;
    default:
        break;
    }
}

double GetSample(const Channel& channel, int32_t x, int32_t y) {
    const unsigned char* p =
        channel.bytes.data() + size_t(y) * size_t(channel.rowBytes) +
        size_t(x) * size_t(channel.dimension) * size_t(BytesPerValue(channel.dataType));
    switch (channel.dataType) {
    case DataTypeU8:
        return *p;
    case DataTypeU16: {
        uint16_t v;
        // Copying through memcpy avoids any demand on the alignment of the sample's address, which
        // follows from rowBytes.
        std::memcpy(&v, p, 2);
        return v;
    }
    case DataTypeF32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case DataTypeF64: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    default:
        return 0;
    }
}

ChannelStore::ChannelStore() = default;

int ChannelStore::add(Channel channel) {
    channels_.push_back(std::move(channel));
    return int(channels_.size()) - 1;
}

// The counters are kept, so chunks still checked out continue to count as outstanding.
void ChannelStore::clear() {
    channels_.clear();
}

HostErr ChannelStore::count(int32_t paramIndex, int32_t* count) const {
    if (count == nullptr) {
        return HostErrBadCallbackParam;
    }
    // Only the input layer (parameter 0) has channels.
    *count = paramIndex == 0 ? int32_t(channels_.size()) : 0;
    return ErrNone;
}

void ChannelStore::describe(size_t index, ChannelRef* ref, ChannelDesc* desc) const {
    const Channel& c = channels_[index];
    if (ref != nullptr) {
        *ref = ChannelRef{};
        ref->opaque[0] = RefTag;
        // Counting from 1 keeps 0 free as a value that resolve rejects.
        ref->opaque[1] = uint64_t(index) + 1;
    }
    if (desc != nullptr) {
        *desc = ChannelDesc{};
        desc->channelType = c.channelType;
        // The described type can differ from the stored one, while checkout goes on delivering the
        // stored type.
        desc->dataType = c.describedDataType.value_or(c.dataType);
        desc->dimension = c.dimension;
        // The record was zeroed just before and the last byte is left out of the copy, so a name
        // that is cut still ends in a zero.
        std::strncpy(desc->name, c.name.c_str(), sizeof(desc->name) - 1);
    }
}

HostErr ChannelStore::byIndex(int32_t paramIndex, int32_t index, uint8_t* found, ChannelRef* ref,
                              ChannelDesc* desc) const {
    if (found == nullptr) {
        return HostErrBadCallbackParam;
    }
    *found = 0;
    // An index out of range is an ordinary answer, not an error: found stays 0 and ref and desc
    // are left untouched.
    if (paramIndex != 0 || index < 0 || size_t(index) >= channels_.size()) {
        return ErrNone;
    }
    *found = 1;
    describe(size_t(index), ref, desc);
    return ErrNone;
}

HostErr ChannelStore::findByType(int32_t paramIndex, uint32_t type, uint8_t* found, ChannelRef* ref,
                                 ChannelDesc* desc) const {
    if (found == nullptr) {
        return HostErrBadCallbackParam;
    }
    *found = 0;
    if (paramIndex != 0) {
        return ErrNone;
    }
    // When several channels share a type, the one added first is found.
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (channels_[i].channelType == type) {
            *found = 1;
            describe(i, ref, desc);
            return ErrNone;
        }
    }
    return ErrNone;
}

// With two channels, the stored numbers 1 and 2 resolve and 3 does not. The bound is tested at
// each call, so a reference stops resolving when its channel is no longer in the list.
const Channel* ChannelStore::resolve(const ChannelRef* ref) const {
    if (ref == nullptr || ref->opaque[0] != RefTag || ref->opaque[1] == 0 ||
        ref->opaque[1] > channels_.size()) {
        return nullptr;
    }
    return &channels_[size_t(ref->opaque[1] - 1)];
}

HostErr ChannelStore::checkout(const ChannelRef* ref, uint32_t /*dataType*/, ChannelChunk* chunk) {
    // The samples are delivered in the channel's own data type; the host converts nothing.
    const Channel* c = resolve(ref);
    if (c == nullptr || chunk == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (c->rawChunk) {
        *chunk = *c->rawChunk;
    } else {
        *chunk = ChannelChunk{};
        chunk->width = c->width;
        chunk->height = c->height;
        chunk->dimension = c->dimension;
        chunk->rowBytes = c->rowBytes;
        chunk->dataType = c->dataType;
        // The chunk borrows the channel's own buffer without a copy, so it is valid only while
        // that buffer stays in place.
        chunk->data = c->bytes.empty() ? nullptr : const_cast<unsigned char*>(c->bytes.data());
    }
    // The tag is set after either branch, so that a raw chunk passes the test in checkin too.
    chunk->hostPrivate[0] = RefTag;
    ++checkouts_;
    return ErrNone;
}

HostErr ChannelStore::checkin(const ChannelRef* ref, ChannelChunk* chunk) {
    if (resolve(ref) == nullptr || chunk == nullptr || chunk->hostPrivate[0] != RefTag) {
        return HostErrBadCallbackParam;
    }
    // Clearing the tag makes a second checkin of the same chunk fail, which keeps it from being
    // counted twice.
    chunk->hostPrivate[0] = 0;
    ++checkins_;
    return ErrNone;
}

} // namespace refhost
