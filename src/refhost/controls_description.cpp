/*
 * Turns the declared parameters and their current values into plain descriptions, and those into
 * text. DescribeControl reads one declaration together with its value; DescribeControls runs it
 * over the declarations in order, formats each result as a line and ends with the windows whose
 * clicks the effect asked for. Parameter setup must have run first.
 */
#include "refhost/controls_description.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "refhost/host.h"

namespace refhost {
namespace {

std::string Fixed(double v, int32_t precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", int(precision), v);
    return buf;
}

std::string Whole(double v) {
    return std::to_string(int64_t(v));
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// One control as a user sees it: name, kind, default, slider and valid ranges, choices.
std::string ControlText(const ControlDescription& c) {
    std::string text = Quoted(c.name) + ", " + ParamTypeName(c.type);
    // Takes the number format as an argument, so that both slider kinds share one wording: Whole
    // drops the decimals, Fixed prints as many as the slider declares.
    const auto ranges = [&c](const auto& number) {
        return ", default " + number(c.defaultValue) + ", slider " + number(c.sliderMin) + " to " +
               number(c.sliderMax) + ", valid " + number(c.validMin) + " to " + number(c.validMax);
    };
    switch (c.type) {
    case ParamTypePopup: {
        const int64_t chosen = int64_t(c.defaultValue);
        // Choices count from 1. With two choices, a default of 2 names the second, while 0 or 3
        // prints "none" followed by the number. Testing for at least 1 first keeps a negative
        // number out of the unsigned comparison.
        const bool known = chosen >= 1 && size_t(chosen) <= c.choices.size();
        text += ", default " +
                (known ? Quoted(c.choices[size_t(chosen) - 1]) : std::string("none")) + " (" +
                std::to_string(chosen) + "), choices";
        for (size_t i = 0; i < c.choices.size(); ++i) {
            text += (i == 0 ? " " : ", ") + Quoted(c.choices[i]);
        }
        break;
    }
    case ParamTypeSlider:
        text += ranges(Whole);
        break;
    case ParamTypeFloatSlider:
        text += ranges([&c](double v) { return Fixed(v, c.precision); });
        break;
    case ParamTypeCheckbox:
        text += std::string(", default ") + (c.defaultValue != 0.0 ? "on" : "off");
        break;
    default:
        break;
    }
    return text;
}

// A slider's default and ranges, either kind.
template <typename SliderDefinition>
void TakeRanges(const SliderDefinition& d, ControlDescription& c) {
    c.defaultValue = d.defaultValue;
    c.sliderMin = d.sliderMin;
    c.sliderMax = d.sliderMax;
    c.validMin = d.validMin;
    c.validMax = d.validMax;
}

} // namespace

ControlDescription DescribeControl(const ParamStore& params, int32_t index) {
    // The result of find is dereferenced untested, so the index must belong to a declared
    // parameter.
    const ParamDeclaration& d = *params.find(index);
    const ParamValue& u = d.record.u;
    // Defaults and ranges come from the declaration, the current value from the store's separate
    // record.
    const ParamValue& now = params.value(index).u;
    ControlDescription c;
    c.index = index;
    c.name = VisibleName(d);
    c.type = d.record.type;
    c.choices = d.choices;
    switch (d.record.type) {
    case ParamTypePopup:
        c.defaultValue = u.popup.defaultChoice;
        c.value = now.popup.value;
        break;
    case ParamTypeSlider:
        c.value = now.slider.value;
        TakeRanges(u.slider, c);
        break;
    case ParamTypeFloatSlider:
        c.value = now.floatSlider.value;
        TakeRanges(u.floatSlider, c);
        c.precision = u.floatSlider.precision;
        break;
    case ParamTypeCheckbox:
        c.defaultValue = u.checkbox.defaultValue != 0 ? 1.0 : 0.0;
        // Only the low byte decides whether the box is on, so a value of 256 reads as off.
        c.value = (now.checkbox.value & 0xFF) != 0 ? 1.0 : 0.0;
        break;
    default:
        break;
    }
    return c;
}

std::string DescribeControls(const Host& host) {
    std::ostringstream out;
    out << "Controls (" << host.out.numParams << " parameters with the input layer):\n";
    for (size_t i = 0; i < host.params.declarations().size(); ++i) {
        // Declarations are stored from 0, but parameter 0 is the input layer, so the first
        // declaration is parameter 1.
        out << "  " << (i + 1) << ". " << ControlText(DescribeControl(host.params, int32_t(i) + 1))
            << "\n";
    }
    out << "Clicks from:";
    const char* windows[] = {"compositing window", "layer window", "effect controls window"};
    // Without a registered custom UI no window sends clicks, and the line ends in "none".
    const uint32_t mask = host.params.ui() ? host.params.ui()->eventMask : 0;
    bool any = false;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        // Bit n of the mask stands for windows[n]: a mask of 5 lists the compositing window and
        // the effect controls window.
        if ((mask & (1u << kind)) != 0) {
            out << (any ? ", " : " ") << windows[kind];
            any = true;
        }
    }
    out << (any ? "\n" : " none\n");
    return out.str();
}

} // namespace refhost
