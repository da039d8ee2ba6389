// How a channel value is found for a pixel: the sample at column c, row r of a chunk, as a value of
// the data type the reader requires.
//
// A sample is available when the chunk holds values of that data type, 0 <= c < width,
// 0 <= r < height and the chunk has data. Its first value lies at
// data + r * rowBytes + c * dimension * (bytes per value). The offsets are formed in 64-bit
// arithmetic, so a large chunk cannot overflow them; where the 32-bit products fit the address is
// the same. Values are read with memcpy: row bytes need not keep values aligned.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host.h"

namespace zarnith {

template <typename T> struct ChannelValue;
template <> struct ChannelValue<uint8_t> { static constexpr uint32_t dataType = DataTypeU8; };
template <> struct ChannelValue<uint16_t> { static constexpr uint32_t dataType = DataTypeU16; };
template <> struct ChannelValue<float> { static constexpr uint32_t dataType = DataTypeF32; };

// Byte offset of sample (c, r) from the chunk's data.
inline int64_t SampleOffset(const ChannelChunk& chunk, int32_t c, int32_t r, int32_t valueBytes) {
    return int64_t(r) * chunk.rowBytes + int64_t(c) * chunk.dimension * valueBytes;
}

// Reads the first value of sample (c, r) into *value; false when no sample is available.
template <typename T>
inline bool ReadSample(const ChannelChunk& chunk, int32_t c, int32_t r, T* value) {
    if (chunk.dataType != ChannelValue<T>::dataType || chunk.data == nullptr || c < 0 ||
        c >= chunk.width || r < 0 || r >= chunk.height) {
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(chunk.data) +
                             SampleOffset(chunk, c, r, int32_t(sizeof(T)));
    std::memcpy(value, p, sizeof(T));
    return true;
}

} // namespace zarnith
