// Parameter records: the declaration of a control at parameter setup and its current value in
// every later command, and the click-interface registration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_types.h"

extern "C" {

// Parameter type numbers.
enum HostParamType : int32_t {
    ParamTypeLayer = 0,        // an image layer; the effect's input is parameter 0
    ParamTypeSlider = 1,       // integer slider (SliderDef)
    ParamTypeCheckbox = 4,     // checkbox (CheckboxDef)
    ParamTypePopup = 7,        // choice list (PopupDef)
    ParamTypeFloatSlider = 10, // floating-point slider (FloatSliderDef)
};

// Parameter flag bits. Only the ones the reference host gives a meaning to are named.
inline constexpr int32_t ParamFlagSupervise = 0x2;       // the effect wants to hear of changes
inline constexpr int32_t ParamFlagCannotTimeVary = 0x40; // the value cannot be animated

inline constexpr int ParamNameSize = 32; // 31 characters and the terminator
inline constexpr int ParamTextSize = 32; // the integer slider's two text fields

// Choice list. `value` and `defaultChoice` are 1-based.
struct PopupDef {
    int32_t value;
    int16_t numChoices;
    int16_t defaultChoice;
    const char* choices; // the choices separated by "|"; owned by the effect's string table
};

// Integer slider.
struct SliderDef {
    int32_t value;
    char valueText[ParamTextSize]; // the host's; left empty
    char unitText[ParamTextSize];  // the host's; left empty
    int32_t validMin;
    int32_t validMax;
    int32_t sliderMin;
    int32_t sliderMax;
    int32_t defaultValue;
};

// Floating-point slider.
struct FloatSliderDef {
    double value;
    double reserved;              // the host's; left zero
    char unitText[ParamTextSize]; // the host's; left empty
    float validMin;
    float validMax;
    float sliderMin;
    float sliderMax;
    float defaultValue;
    int32_t precision; // digits after the decimal point in the user interface
};

// Checkbox. `value` is on when its low byte is non-zero.
struct CheckboxDef {
    int32_t value;
    int8_t defaultValue;
    const char* label; // text shown beside the box; owned by the effect's string table
};

union ParamValue {
    PopupDef popup;
    SliderDef slider;
    FloatSliderDef floatSlider;
    CheckboxDef checkbox;
};

// A parameter: its declaration at parameter setup, its current value afterwards.
struct ParamRecord {
    // At parameter setup: the declaration id (the parameter's index). In the parameter array of
    // later commands the same word holds the change flags: the effect sets ParamChangedValue when
    // it changed the value itself, so that the host stores it.
    union {
        int32_t id;
        int32_t changeFlags;
    };
    int32_t type;             // HostParamType
    char name[ParamNameSize]; // NUL-terminated display name
    int32_t flags;            // ParamFlag* bits
    ParamValue u;
};

inline constexpr int32_t ParamChangedValue = 1;

// Click-interface registration: ten 32-bit words.
struct UiRegistration {
    uint32_t reserved;     // 0
    uint32_t eventMask;    // bit n set: send clicks in window kind n (WindowKind)
    uint32_t reserved1[3]; // 0
    uint32_t uiWidth;      // preferred size of the effect's area in the controls window
    uint32_t uiHeight;
    uint32_t reserved2[3]; // 0
};

} // extern "C"

static_assert(sizeof(UiRegistration) == 10 * 4);
static_assert(offsetof(ParamRecord, id) == 0 && offsetof(ParamRecord, changeFlags) == 0);
static_assert(offsetof(ParamRecord, type) == 4);
static_assert(offsetof(ParamRecord, name) == 8);
static_assert(offsetof(ParamRecord, flags) == 40);
static_assert(offsetof(ParamRecord, u) == 48);
static_assert(offsetof(PopupDef, numChoices) == 4 && offsetof(PopupDef, defaultChoice) == 6 &&
              offsetof(PopupDef, choices) == 8);
static_assert(offsetof(SliderDef, validMin) == 68 && offsetof(SliderDef, defaultValue) == 84);
static_assert(offsetof(FloatSliderDef, validMin) == 48 &&
              offsetof(FloatSliderDef, precision) == 68);
static_assert(offsetof(CheckboxDef, defaultValue) == 4 && offsetof(CheckboxDef, label) == 8);
