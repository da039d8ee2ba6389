// Basic types, result codes and four-character codes shared by every host record.
//
// Every record that crosses the plug-in boundary is a plain struct of fixed-width fields, so that
// the layout is the same on Win64 (LLP64) and on 64-bit Linux (LP64). No record uses `long`,
// `size_t` or `wchar_t`.
#pragma once

#include <cstdint>

extern "C" {

// Result of every host callback and every effect command: 0 is success.
typedef int32_t HostErr;

// Opaque reference to the effect instance; the host hands it to the effect in `HostInput` and the
// effect passes it back, unchanged, as the first argument of most callbacks.
typedef struct HostEffectRefOpaque* HostEffectRef;

// A host memory handle: a pointer to a pointer to the block. The effect reaches the block with one
// dereference and never locks it.
typedef void** HostHandle;

// A rational number: signed numerator over unsigned denominator (downsample factors).
struct HostRational {
    int32_t num;
    uint32_t den;
};

// A rectangle in pixels: left and top inclusive, right and bottom exclusive.
struct HostRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A point with integer pixel coordinates.
struct HostPoint {
    int32_t x;
    int32_t y;
};

// A point with 16.16 fixed-point coordinates (16 fraction bits).
struct Point16x16 {
    int32_t x;
    int32_t y;
};

} // extern "C"

// Result codes. 0 is success; the effect's own failures are the three below. Every other non-zero
// code comes from a host callback and passes through the effect unchanged.
inline constexpr HostErr ErrNone = 0;
inline constexpr HostErr ErrOutOfMemory = 4;
inline constexpr HostErr ErrDataTypeMismatch = 514;
inline constexpr HostErr ErrCallbackFailed = 516;

// Codes the reference host's own callbacks return. An effect passes them through unchanged.
inline constexpr HostErr HostErrInterruptCancel = 1;         // progress: the user asked to stop
inline constexpr HostErr HostErrCannotParseKeys = 2;         // loadStrings: the table is malformed
inline constexpr HostErr HostErrInternalStructDamaged = 512; // a record the host gave is damaged
inline constexpr HostErr HostErrInvalidIndex = 513; // a parameter or channel index is unknown
inline constexpr HostErr HostErrUnrecognizedParamType = 515; // addParam: unknown type number
inline constexpr HostErr HostErrInvalidCallback = 517;       // getCallbackAddr: no such callback
inline constexpr HostErr HostErrBadCallbackParam = 518;      // a callback argument is out of range

// A four-character code: the first character is the most significant byte ('MATR' == 0x4D415452).
constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

static_assert(FourCC("MATR") == 0x4D415452u);
static_assert(FourCC("eFKT") == 0x65464B54u);
static_assert(sizeof(HostRect) == 16 && alignof(HostRect) == 4);
static_assert(sizeof(HostRational) == 8);
static_assert(sizeof(Point16x16) == 8);
static_assert(sizeof(HostPoint) == 8);
