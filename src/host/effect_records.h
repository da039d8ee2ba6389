// The records that accompany every command: HostInput (read by the effect), HostOutput (written by
// the effect) and the utility callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_types.h"
#include "params.h"
#include "suites.h"
#include "world.h"

// Size of HostOutput::returnMsg in bytes, terminator included. The host's sprintf and strcpy never
// write more than this into it: longer texts are cut.
inline constexpr int ReturnMsgSize = 256;

// HostOutput::outFlags bits.
inline constexpr uint32_t OutFlagDisplayError = 0x100; // show returnMsg to the user as an error

// Id of the feathering filter for HostUtilities::getCallbackAddr.
inline constexpr uint32_t CallbackIdFeather = 0xFFFFFFFEu;

extern "C" {

// A callback of any type, as getCallbackAddr delivers it; the caller converts it to the type that
// belongs to the id it asked for.
typedef void (*HostAnyCallback)(void);

// Host services without a per-command context. `sprintf` and `strcpy` write into a buffer of the
// effect's or into HostOutput::returnMsg; into returnMsg they write at most ReturnMsgSize bytes.
struct HostUtilities {
    // Fills `rect` of `world` with `colour`; a null colour is transparent black (all zero).
    HostErr (*fill)(HostEffectRef effectRef, const Pixel8* colour, const HostRect* rect,
                    EffectWorld* world);
    // Copies `srcRect` of `src` to `dstRect` of `dst` (same size), clipped to both buffers.
    HostErr (*copy)(HostEffectRef effectRef, EffectWorld* src, EffectWorld* dst,
                    const HostRect* srcRect, const HostRect* dstRect);
    // Delivers a host callback by id (CallbackIdFeather); `quality` and `modeFlags` select the
    // variant.
    HostErr (*getCallbackAddr)(HostEffectRef effectRef, int32_t quality, int32_t modeFlags,
                               uint32_t callbackId, HostAnyCallback* callback);
    // A new handle to a block of `size` bytes, or null.
    HostHandle (*newHandle)(uint64_t size);
    void (*disposeHandle)(HostHandle handle);
    // C printf formatting ("%ld" takes a `long`, of the platform's width).
    int32_t (*sprintf)(char* dst, const char* format, ...);
    char* (*strcpy)(char* dst, const char* src);
};

// Everything the host tells the effect for one command.
struct HostInput {
    HostEffectRef effectRef; // first argument of most callbacks
    int32_t quality;         // 0 draft, 1 high
    int32_t currentTime;     // in units of 1/timeScale seconds
    int32_t timeStep;        // duration of one frame, same units
    uint32_t timeScale;      // units per second
    int32_t layerWidth;      // the input layer's size in pixels at full resolution
    int32_t layerHeight;
    HostRational downsampleX; // rendering resolution relative to full resolution
    HostRational downsampleY;
    int32_t sourceOriginX; // position of the layer's pixel (0, 0) in the input buffer
    int32_t sourceOriginY;
    HostHandle globalData;          // the handle the effect returned at global setup
    const SuiteBroker* suiteBroker; // null when the host offers no suites
    const HostUtilities* utils;

    // Parameter value at a time, into `param`; give it back with checkinParam.
    HostErr (*checkoutParam)(HostEffectRef effectRef, int32_t index, int32_t time, int32_t timeStep,
                             uint32_t timeScale, ParamRecord* param);
    HostErr (*checkinParam)(HostEffectRef effectRef, ParamRecord* param);
    // Declares a parameter at `index`, or at the next place when index is -1.
    HostErr (*addParam)(HostEffectRef effectRef, int32_t index, const ParamRecord* def);
    HostErr (*registerUi)(HostEffectRef effectRef, const UiRegistration* ui);
    // Progress of a long pass; non-zero means stop (the user cancelled), returned as the code.
    HostErr (*progress)(HostEffectRef effectRef, int32_t current, int32_t total);
    // Takes the effect's string table. On entry *table is the address of the effect's
    // StringTableDesc; on return it holds the value to pass to getString.
    HostErr (*loadStrings)(void** table, int32_t tableId);
    HostErr (*unloadStrings)(void** table);
    // The display text of entry `index`; the two further arguments are 0.
    const char* (*getString)(void* table, int32_t index, int32_t reserved1, int32_t reserved2);
};

// What the effect hands back.
struct HostOutput {
    uint32_t version;              // the effect's packed version: major << 19 | minor << 15 | ...
    uint32_t outFlags;             // behaviour flags; OutFlagDisplayError for failures
    uint32_t outFlags2;            // further behaviour flags
    HostHandle globalData;         // set at global setup
    int32_t numParams;             // parameters including the input layer, set at parameter setup
    char returnMsg[ReturnMsgSize]; // message shown with OutFlagDisplayError, or the about text
};

// The effect's global record, kept in a host handle between commands.
struct GlobalData {
    void* stringTable; // what loadStrings left; first argument of getString
};

} // extern "C"

static_assert(sizeof(GlobalData) == 8);
static_assert(offsetof(HostInput, downsampleX) == 32 && offsetof(HostInput, globalData) == 56);
static_assert(offsetof(HostInput, checkoutParam) == 80);
static_assert(offsetof(HostOutput, globalData) == 16 && offsetof(HostOutput, returnMsg) == 28);
