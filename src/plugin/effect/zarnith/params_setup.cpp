#include "zarnith/params_setup.h"

#include "zarnith/error_reporting.h"
#include "zarnith/param_index.h"
#include "zarnith/string_table.h"
#include "zarnith/text_fit.h"

namespace zarnith {
namespace {

// The choice list, with the number of its default entry (1-based).
struct ChoiceSpec {
    int16_t count = 0;
    int16_t defaultChoice = 0;
    StringIndex text = STR_ABOUT;
};

// An integer or floating-point slider: what it accepts, what its slider offers, where it starts.
struct RangeSpec {
    float validMin = 0;
    float validMax = 0;
    float sliderMin = 0;
    float sliderMax = 0;
    float defaultValue = 0;
    int32_t precision = 0; // digits after the point (floating-point slider)
};

// One control: its place and declaration id, host type, name, flags and the fields of its kind.
struct ControlSpec {
    ParamIndex index = INPUT;
    HostParamType type = ParamTypeLayer;
    StringIndex name = STR_BLANK;
    int32_t flags = 0;
    ChoiceSpec choices{};
    RangeSpec range{};
    StringIndex label = STR_BLANK; // checkbox: the text beside the box
};

// The channel choice neither animates nor renders silently: the host tells the effect of changes.
constexpr int32_t AuxChannelFlags = ParamFlagSupervise | ParamFlagCannotTimeVary; // 0x42

// The five controls, in declaration order.
constexpr ControlSpec Controls[] = {
    {.index = AUX_CHANNEL,
     .type = ParamTypePopup,
     .name = STR_AUX_CHANNEL,
     .flags = AuxChannelFlags,
     .choices = {.count = 2, .defaultChoice = 2, .text = STR_CHANNEL_CHOICES}},
    {.index = ID_SELECTION,
     .type = ParamTypeSlider,
     .name = STR_ID_SELECTION,
     .range = {.validMin = 0, .validMax = 32000, .sliderMin = 0, .sliderMax = 50}},
    {.index = FEATHER,
     .type = ParamTypeFloatSlider,
     .name = STR_FEATHER,
     .range = {.validMin = 0, .validMax = 32000, .sliderMin = 0, .sliderMax = 10, .precision = 2}},
    {.index = INVERT, .type = ParamTypeCheckbox, .name = STR_BLANK, .label = STR_INVERT},
    {.index = USE_COVERAGE,
     .type = ParamTypeCheckbox,
     .name = STR_BLANK,
     .label = STR_USE_COVERAGE},
};
constexpr int ControlCount = int(sizeof(Controls) / sizeof(Controls[0]));

static_assert(ControlCount == PARAM_COUNT - 1);

// The click interface: clicks in the compositing window and the layer window (bits 0 and 1).
constexpr UiRegistration ClickInterface = {
    .reserved = 0,
    .eventMask = (1u << WindowKindComposition) | (1u << WindowKindLayer),
    .reserved1 = {0, 0, 0},
    .uiWidth = 100,
    .uiHeight = 100,
    .reserved2 = {0, 0, 0},
};

// The host's strcpy writes as much as the source holds, but the name field holds 31 bytes and the
// terminator: a longer localised name is cut to fit (keeping whole characters) before it is handed
// over.
void CopyName(const HostInput* in, char (&field)[ParamNameSize], const char* text) {
    char fitted[ParamNameSize];
    CopyFitted(fitted, sizeof fitted, text);
    in->utils->strcpy(field, fitted);
}

void FillDeclaration(const HostInput* in, const ControlSpec& c, const char* label,
                     ParamRecord* def) {
    *def = ParamRecord{};
    def->id = c.index;
    def->type = c.type;
    def->flags = c.flags;
    CopyName(in, def->name, GetText(in, c.name));
    switch (c.type) {
    case ParamTypePopup:
        def->u.popup.value = c.choices.defaultChoice;
        def->u.popup.numChoices = c.choices.count;
        def->u.popup.defaultChoice = c.choices.defaultChoice;
        def->u.popup.choices = GetText(in, c.choices.text);
        break;
    case ParamTypeSlider:
        def->u.slider.value = int32_t(c.range.defaultValue);
        def->u.slider.validMin = int32_t(c.range.validMin);
        def->u.slider.validMax = int32_t(c.range.validMax);
        def->u.slider.sliderMin = int32_t(c.range.sliderMin);
        def->u.slider.sliderMax = int32_t(c.range.sliderMax);
        def->u.slider.defaultValue = int32_t(c.range.defaultValue);
        break;
    case ParamTypeFloatSlider:
        def->u.floatSlider.value = c.range.defaultValue;
        def->u.floatSlider.validMin = c.range.validMin;
        def->u.floatSlider.validMax = c.range.validMax;
        def->u.floatSlider.sliderMin = c.range.sliderMin;
        def->u.floatSlider.sliderMax = c.range.sliderMax;
        def->u.floatSlider.defaultValue = c.range.defaultValue;
        def->u.floatSlider.precision = c.range.precision;
        break;
    case ParamTypeCheckbox:
        def->u.checkbox.value = 0;
        def->u.checkbox.defaultValue = 0;
        def->u.checkbox.label = label;
        break;
    default:
        break;
    }
}

} // namespace

HostErr DeclareParameters(HostInput* in, HostOutput* out, ParamRecord** /*params*/) {
    // Without a HostOutput the host could not learn how many controls there are, without its
    // utilities no name could be written: no control is declared.
    if (out == nullptr || in->utils == nullptr) {
        return ErrCallbackFailed;
    }
    // The names are written with strcpy and come from getString: without either no control is
    // declared (the failure is written with sprintf, where the host has that).
    if (in->utils->strcpy == nullptr) {
        return ReportMissingRecord(in, out, "strcpy callback");
    }
    if (in->getString == nullptr) {
        return ReportMissingRecord(in, out, "getString callback");
    }
    // The checkbox labels are looked up first, in declaration order.
    const char* labels[ControlCount] = {};
    for (int i = 0; i < ControlCount; ++i) {
        if (Controls[i].type == ParamTypeCheckbox) {
            labels[i] = GetText(in, Controls[i].label);
        }
    }
    ParamRecord def;
    for (int i = 0; i < ControlCount; ++i) {
        FillDeclaration(in, Controls[i], labels[i], &def);
        // -1: the next place, so the order of the calls gives each control its index.
        if (const HostErr err = in->addParam(in->effectRef, -1, &def)) {
            return err;
        }
    }
    const HostErr err = in->registerUi(in->effectRef, &ClickInterface);
    out->numParams = PARAM_COUNT;
    return err;
}

} // namespace zarnith
