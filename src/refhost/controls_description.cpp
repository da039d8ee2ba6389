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

// What a user reads beside the control: its name, or for a control without one (a checkbox named
// by a blank) the label shown beside it.
std::string VisibleName(const ParamDeclaration& d) {
    const bool blankName = d.name.find_first_not_of(' ') == std::string::npos;
    return blankName && !d.label.empty() ? d.label : d.name;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// One control as a user sees it: name, kind, default, slider and valid ranges, choices.
std::string DescribeControl(const ParamDeclaration& d) {
    const ParamValue& u = d.record.u;
    std::string text = Quoted(VisibleName(d)) + ", " + ParamTypeName(d.record.type);
    switch (d.record.type) {
    case ParamTypePopup: {
        const int32_t chosen = u.popup.defaultChoice;
        const bool known = chosen >= 1 && size_t(chosen) <= d.choices.size();
        text += ", default " +
                (known ? Quoted(d.choices[size_t(chosen) - 1]) : std::string("none")) + " (" +
                std::to_string(chosen) + "), choices";
        for (size_t i = 0; i < d.choices.size(); ++i) {
            text += (i == 0 ? " " : ", ") + Quoted(d.choices[i]);
        }
        break;
    }
    case ParamTypeSlider:
        text += ", default " + std::to_string(u.slider.defaultValue) + ", slider " +
                std::to_string(u.slider.sliderMin) + " to " + std::to_string(u.slider.sliderMax) +
                ", valid " + std::to_string(u.slider.validMin) + " to " +
                std::to_string(u.slider.validMax);
        break;
    case ParamTypeFloatSlider: {
        const int32_t p = u.floatSlider.precision;
        text += ", default " + Fixed(u.floatSlider.defaultValue, p) + ", slider " +
                Fixed(u.floatSlider.sliderMin, p) + " to " + Fixed(u.floatSlider.sliderMax, p) +
                ", valid " + Fixed(u.floatSlider.validMin, p) + " to " +
                Fixed(u.floatSlider.validMax, p);
        break;
    }
    case ParamTypeCheckbox:
        text += std::string(", default ") + (u.checkbox.defaultValue != 0 ? "on" : "off");
        break;
    default:
        break;
    }
    return text;
}

} // namespace

std::string DescribeControls(const Host& host) {
    std::ostringstream out;
    out << "Controls (" << host.out.numParams << " parameters with the input layer):\n";
    for (size_t i = 0; i < host.params.declarations().size(); ++i) {
        out << "  " << (i + 1) << ". " << DescribeControl(host.params.declarations()[i]) << "\n";
    }
    out << "Clicks from:";
    const char* windows[] = {"compositing window", "layer window", "effect controls window"};
    const uint32_t mask = host.params.ui() ? host.params.ui()->eventMask : 0;
    bool any = false;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        if ((mask & (1u << kind)) != 0) {
            out << (any ? ", " : " ") << windows[kind];
            any = true;
        }
    }
    out << (any ? "\n" : " none\n");
    return out.str();
}

} // namespace refhost
