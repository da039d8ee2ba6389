// User-interface events: clicks in the host's windows, the coordinate conversions that come with
// them, and the info panel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_types.h"

// Window kinds (WindowContext::windowKind).
inline constexpr uint32_t WindowKindComposition = 0; // the compositing window
inline constexpr uint32_t WindowKindLayer = 1;       // the layer window
inline constexpr uint32_t WindowKindEffect = 2;      // the effect's controls window

// Event types (HostEvent::eventType).
inline constexpr int32_t EventNone = 0;
inline constexpr int32_t EventNewContext = 1;
inline constexpr int32_t EventClick = 2;
inline constexpr int32_t EventDrag = 3;
inline constexpr int32_t EventDraw = 4;

// HostOutput::outFlags value after a click changed a parameter: redraw the frame and store the
// parameter (replaces the whole word).
inline constexpr uint32_t OutFlagsParamChangedByClick = 0x420000;

extern "C" {

// The host's description of the window an event happened in. Only the second word is the
// effect's business.
struct WindowContext {
    uint32_t hostId;     // the host's
    uint32_t windowKind; // WindowKind*
    uint32_t reserved[2];
};

struct HostClickEvent {
    uint32_t when;          // host ticks
    uint32_t modifiers;     // keyboard modifiers held
    HostPoint clickPoint;   // in the window's pixel coordinates
    uint64_t clickState[4]; // the host's drag state; cleared by the effect after a click
    int32_t clickCount;     // 1 single, 2 double
    uint8_t clickFlag;      // the host's; cleared by the effect after a click
    uint8_t reserved[3];
};

// Converts *point in place (16.16 coordinates).
typedef HostErr (*WindowToImageFn)(void* callbackRef, WindowContext** context, Point16x16* point);
typedef HostErr (*CompositionToLayerFn)(void* callbackRef, WindowContext** context, int32_t time,
                                        uint32_t timeScale, Point16x16* point);

struct HostEvent {
    WindowContext** context; // handle of the window's context record
    int32_t eventType;       // Event*
    HostClickEvent click;
    void* callbackRef; // first argument of the conversions
    // From the compositing window's composition coordinates to the layer's pixel coordinates at a
    // time.
    CompositionToLayerFn compositionToLayer;
    // From window pixels to the pixels of the image the window shows (undoes zoom and scroll).
    WindowToImageFn windowToImage;
    int32_t handled; // 1 when the effect consumed the event
};

inline constexpr const char* AdvAppSuiteName = "PF QZ Adv App Suite";
inline constexpr int32_t AdvAppSuiteVersion1 = 1;
inline constexpr int InfoLineSize = 128; // each info-panel line, terminator included

// "PF QZ Adv App Suite" version 1.
struct AdvAppSuite1 {
    // Shows two lines in the host's info panel.
    HostErr (*InfoDrawText)(const char* line1, const char* line2);
};

} // extern "C"

static_assert(offsetof(WindowContext, windowKind) == 4);
static_assert(sizeof(HostClickEvent) == 56 && offsetof(HostClickEvent, clickState) == 16);
static_assert(offsetof(HostEvent, eventType) == 8 && offsetof(HostEvent, click) == 16 &&
              offsetof(HostEvent, callbackRef) == 72 && offsetof(HostEvent, handled) == 96);
