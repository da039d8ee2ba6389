/*
 * Carries values between the command line and the plug-in's parameters. FindControls turns visible
 * names into indices, and the other public functions work through those indices, so it has to run
 * first, on a store with the same declarations. ApplyControls checks and stores what was
 * requested; the functions after it read the current values or declared limits back for the rest
 * of the program.
 */
#include "zarnith-host/session/control_values.h"

#include <cstdio>

#include "layerio/lower_case.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host {
namespace {

using layerio::LowerCase;

std::string FirstWord(const std::string& s) {
    // Without a space, find gives npos and substr returns the whole text, so a one-word choice is
    // its own first word.
    return s.substr(0, s.find(' '));
}

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

int32_t FindControl(const refhost::ParamStore& params, int32_t type, const std::string& text) {
    const std::vector<refhost::ParamDeclaration>& all = params.declarations();
    // The type must match along with the name, and the first match wins. Declaration 0 yields
    // index 1, so a found control never has index 0.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].record.type == type && refhost::VisibleName(all[i]) == text) {
            return int32_t(i) + 1; // the place in the parameter array
        }
    }
    throw ProgramError("the plug-in declares no " + std::string(refhost::ParamTypeName(type)) +
                       " \"" + text + "\"");
}

std::string RangeError(const std::string& flag, const std::string& value, double min, double max,
                       const std::string& control) {
    return flag + " " + value + ": outside the valid range " + Number(min) + " to " + Number(max) +
           " that the plug-in declares for " + control;
}

} // namespace

ControlIndices FindControls(const refhost::ParamStore& params) {
    ControlIndices at;
    at.channel = FindControl(params, ParamTypePopup, "Aux. Channel");
    at.id = FindControl(params, ParamTypeSlider, "ID Selection");
    at.feather = FindControl(params, ParamTypeFloatSlider, "Feather");
    at.invert = FindControl(params, ParamTypeCheckbox, "Invert");
    at.coverage = FindControl(params, ParamTypeCheckbox, "Use Coverage");
    return at;
}

// Values are stored one after another, so a throw partway keeps the earlier ones: with a good
// channel and a feather out of range, the channel has already changed.
void ApplyControls(refhost::ParamStore& params, const ControlIndices& at,
                   const ControlRequest& request) {
    if (request.channel) {
        const refhost::ParamDeclaration& d = *params.find(at.channel);
        const std::string wanted = LowerCase(*request.channel);
        int32_t choice = 0;
        std::string offered;
        // The loop runs on after a match because it also builds the list for the error text.
        // Choices count from 1, which leaves 0 to mean that nothing matched.
        for (size_t i = 0; i < d.choices.size(); ++i) {
            const std::string word = LowerCase(FirstWord(d.choices[i]));
            if (wanted == word || wanted == LowerCase(d.choices[i])) {
                choice = int32_t(i) + 1;
            }
            // The last separator is " or ": three choices a, b and c read "a, b or c", and two
            // read "a or b".
            offered += (i == 0 ? "" : i + 1 == d.choices.size() ? " or " : ", ") + word;
        }
        if (choice == 0) {
            throw ProgramError("--channel " + *request.channel + ": the plug-in's " + d.name +
                               " offers " + offered);
        }
        params.setInt(at.channel, choice);
    }
    if (request.id) {
        CheckIdSelection(params, at, *request.id);
        // Narrowed only after the check on the 64-bit value; 4294967297 narrowed first would
        // become 1 and be judged as that ID.
        params.setInt(at.id, int32_t(*request.id));
    }
    if (request.feather) {
        const FloatSliderDef& def = params.find(at.feather)->record.u.floatSlider;
        const double v = *request.feather;
        // Written as a negated range test so that NaN is refused too: each comparison with NaN is
        // false, and "v < min || v > max" would let it through.
        if (!(v >= double(def.validMin) && v <= double(def.validMax))) {
            throw ProgramError(RangeError("--feather", Number(v), def.validMin, def.validMax,
                                          params.find(at.feather)->name));
        }
        params.setFloat(at.feather, v);
    }
    if (request.invert) {
        params.setInt(at.invert, *request.invert ? 1 : 0);
    }
    if (request.coverage) {
        params.setInt(at.coverage, *request.coverage ? 1 : 0);
    }
}

void CheckIdSelection(const refhost::ParamStore& params, const ControlIndices& at, int64_t id,
                      const std::string& flag) {
    const SliderDef& def = params.find(at.id)->record.u.slider;
    if (id < def.validMin || id > def.validMax) {
        throw ProgramError(RangeError(flag, std::to_string(id), def.validMin, def.validMax,
                                      params.find(at.id)->name));
    }
}

layerio::AuxKind SelectedChannelKind(const refhost::ParamStore& params, const ControlIndices& at) {
    const refhost::ParamDeclaration& d = *params.find(at.channel);
    const int32_t value = params.value(at.channel).u.popup.value;
    // The bounds are tested before the value, which counts from 1, is used as an index. A value
    // outside the choices falls through to Object.
    if (value >= 1 && size_t(value) <= d.choices.size() &&
        LowerCase(FirstWord(d.choices[size_t(value) - 1])) == "material") {
        return layerio::AuxKind::Material;
    }
    return layerio::AuxKind::Object;
}

bool CoverageOn(const refhost::ParamStore& params, const ControlIndices& at) {
    // Only the low byte decides: 1 reads as on, 0x100 as off.
    return (params.value(at.coverage).u.checkbox.value & 0xFF) != 0;
}

bool InvertOn(const refhost::ParamStore& params, const ControlIndices& at) {
    return (params.value(at.invert).u.checkbox.value & 0xFF) != 0;
}

uint32_t SelectableIds(const refhost::ParamStore& params, const ControlIndices& at) {
    const int32_t max = params.find(at.id)->record.u.slider.validMax;
    // A negative maximum must not reach the cast, where -1 would become 4294967295.
    return max > 0 ? uint32_t(max) : 0;
}

} // namespace zarnith_host
