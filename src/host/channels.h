// Auxiliary channels of a layer (per-pixel IDs and coverage written by a 3D renderer) and the
// channel suite that serves them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_types.h"

// Channel types.
inline constexpr uint32_t ChannelTypeMaterial = FourCC("MATR"); // material IDs
inline constexpr uint32_t ChannelTypeObjectId = FourCC("OBID"); // object IDs
inline constexpr uint32_t ChannelTypeCoverage = FourCC("COVR"); // coverage, 0 to 1
inline constexpr uint32_t ChannelTypeDepth = FourCC("DPTH");    // distance from the camera
inline constexpr uint32_t ChannelTypeNormals = FourCC("NRML");  // surface normals

// Data types of channel values.
inline constexpr uint32_t DataTypeU8 = FourCC("UBT1");  // unsigned 8-bit
inline constexpr uint32_t DataTypeU16 = FourCC("UST2"); // unsigned 16-bit
inline constexpr uint32_t DataTypeF32 = FourCC("FLT4"); // 32-bit float
inline constexpr uint32_t DataTypeF64 = FourCC("DBL8"); // 64-bit float

inline constexpr int ChannelNameSize = 64;

extern "C" {

// The host's reference to one channel of a layer. Opaque to the effect.
struct ChannelRef {
    uint64_t opaque[4];
};

// The description of a channel.
struct ChannelDesc {
    uint32_t channelType;       // ChannelType*
    uint32_t dataType;          // DataType* of its values
    int32_t dimension;          // values per sample
    char name[ChannelNameSize]; // the host's name for it, NUL-terminated
};

// A block of samples checked out for one time. Sample (c, r) starts at
// data + r * rowBytes + c * dimension * (bytes per value).
struct ChannelChunk {
    int32_t width;           // samples
    int32_t height;          // samples
    int32_t dimension;       // values per sample
    int32_t rowBytes;        // bytes from one row of samples to the next (may be negative)
    uint32_t dataType;       // DataType* of the values
    uint32_t reserved;       // the host's
    void* data;              // first sample; null when the host has no samples to give
    uint64_t hostPrivate[2]; // the host's
};

inline constexpr const char* ChannelSuiteName = "PF QZ Channel Suite";
inline constexpr int32_t ChannelSuiteVersion1 = 1;

// "PF QZ Channel Suite" version 1, in table order. `paramIndex` is the layer parameter whose
// channels are asked for (0, the effect's input).
struct ChannelSuite1 {
    HostErr (*GetChannelCount)(HostEffectRef effectRef, int32_t paramIndex, int32_t* count);
    // The channel at `channelIndex` (0 to count - 1).
    HostErr (*GetChannelByIndex)(HostEffectRef effectRef, int32_t paramIndex, int32_t channelIndex,
                                 uint8_t* found, ChannelRef* ref, ChannelDesc* desc);
    // The first channel of `channelType`; *found is 0 when the layer has none.
    HostErr (*FindChannelByType)(HostEffectRef effectRef, int32_t paramIndex, uint32_t channelType,
                                 uint8_t* found, ChannelRef* ref, ChannelDesc* desc);
    // The samples at a time, as `dataType`. They stay valid until CheckinChannel.
    HostErr (*CheckoutChannel)(HostEffectRef effectRef, const ChannelRef* ref, int32_t time,
                               int32_t timeStep, uint32_t timeScale, uint32_t dataType,
                               ChannelChunk* chunk);
    HostErr (*CheckinChannel)(HostEffectRef effectRef, const ChannelRef* ref, ChannelChunk* chunk);
};

} // extern "C"

static_assert(sizeof(ChannelRef) == 32);
static_assert(offsetof(ChannelDesc, dataType) == 4);
static_assert(offsetof(ChannelChunk, rowBytes) == 12 && offsetof(ChannelChunk, dataType) == 16 &&
              offsetof(ChannelChunk, data) == 24);
static_assert(offsetof(ChannelSuite1, FindChannelByType) == 2 * sizeof(void*));
static_assert(offsetof(ChannelSuite1, CheckinChannel) == 4 * sizeof(void*));
