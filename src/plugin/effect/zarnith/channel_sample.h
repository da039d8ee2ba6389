// How a channel value is found for a pixel: the sample at column c, row r of a chunk, as a value of
// the data type the reader requires.
//
// A sample is available when the chunk holds values of that data type, 0 <= c < width,
// 0 <= r < height and the chunk has data. Its first value lies at
// data + r * rowBytes + c * dimension * (bytes per value). The offsets are formed in 64-bit
// arithmetic, so a large chunk cannot overflow them; where the 32-bit products fit the address is
// the same. Values are read with memcpy: row bytes need not keep values aligned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/host.h"

namespace zarnith {

template <typename T> struct ChannelValue;
template <> struct ChannelValue<uint8_t> { static constexpr uint32_t dataType = DataTypeU8; };
template <> struct ChannelValue<uint16_t> { static constexpr uint32_t dataType = DataTypeU16; };
template <> struct ChannelValue<float> { static constexpr uint32_t dataType = DataTypeF32; };

// Byte offset of sample (c, r) from the chunk's data.
inline int64_t SampleOffset(const ChannelChunk& chunk, int64_t c, int64_t r, int32_t valueBytes) {
    return r * chunk.rowBytes + c * chunk.dimension * valueBytes;
}

// Reads the first value of sample (c, r) into *value; false when no sample is available. The
// coordinates are 64-bit so that a neighbour of a sample at the edge of the 32-bit range (c + 1)
// is asked for without overflow.
template <typename T>
inline bool ReadSample(const ChannelChunk& chunk, int64_t c, int64_t r, T* value) {
    if (chunk.dataType != ChannelValue<T>::dataType || chunk.data == nullptr || c < 0 ||
        c >= chunk.width || r < 0 || r >= chunk.height) {
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(chunk.data) +
                             SampleOffset(chunk, c, r, int32_t(sizeof(T)));
    std::memcpy(value, p, sizeof(T));
    return true;
}

// The samples of one chunk row that a reader of type T can have: `count` samples, the first at
// `first`, each `stride` bytes after the one before. Sample c of the row is available exactly when
// 0 <= c < count; count is 0 when the row has none (wrong data type, row outside, no data).
struct SampleRow {
    const unsigned char* first = nullptr;
    int64_t stride = 0;
    int32_t count = 0;
};

template <typename T> inline SampleRow SampleRowOf(const ChannelChunk& chunk, int64_t r) {
    if (chunk.dataType != ChannelValue<T>::dataType || chunk.data == nullptr || r < 0 ||
        r >= chunk.height || chunk.width <= 0) {
        return {};
    }
    return {static_cast<const unsigned char*>(chunk.data) + r * chunk.rowBytes,
            int64_t(chunk.dimension) * int64_t(sizeof(T)), chunk.width};
}

// The columns x of [0, width) whose sample column c = x - originX lies in [0, count).
struct ColumnSpan {
    int32_t begin = 0;
    int32_t end = 0;
};

inline ColumnSpan AvailableColumns(int32_t width, int32_t originX, int32_t count) {
    const int64_t begin = std::max<int64_t>(0, originX);
    const int64_t end = std::min<int64_t>(width, int64_t(originX) + count);
    if (begin >= end) {
        return {0, 0};
    }
    return {int32_t(begin), int32_t(end)};
}

} // namespace zarnith
