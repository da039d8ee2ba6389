/*
 * Prints what a plug-in reveals about itself without rendering a frame. RunInfo loads the library,
 * registers its effects, then sends global setup, parameter setup and the about command through
 * one Host, printing after each stage. A failing stage writes to the error stream and returns 1,
 * leaving the earlier output in place. Once global setup has succeeded, each later way out sends
 * global setdown first.
 */
#include "info_command.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "host.h"
#include "plugin_library.h"
#include "registration.h"

namespace refhost {
namespace {

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Reads the code from its highest byte down and shows unprintable bytes as question marks:
// 0x41420043 gives "AB?C".
std::string FourCCText(uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((v >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// The buffer bounds the text, so a very large value is cut at 63 characters. A negative precision
// makes printf fall back to six decimals.
std::string Fixed(double v, int32_t precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", int(precision), v);
    return buf;
}

// What a user reads beside the control: its name, or for a control without one (a checkbox named
// by a blank) the label shown beside it.
std::string VisibleName(const ParamDeclaration& d) {
    // An empty name counts as blank too, since the search then finds nothing. If the label is
    // empty as well, the name is returned as it stands.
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
        // Choices are numbered from 1, so the range is checked before subtracting 1 for the index.
        // With choices A and B, a default of 2 prints "B" (2), while 0 or 3 prints none with the
        // number.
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
        // The slider's own precision formats all five numbers, so default and ranges show the same
        // number of decimals.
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

void PrintControls(const Host& host, std::ostream& out) {
    out << "Controls (" << host.out.numParams << " parameters with the input layer):\n";
    for (size_t i = 0; i < host.params.declarations().size(); ++i) {
        out << "  " << (i + 1) << ". " << DescribeControl(host.params.declarations()[i]) << "\n";
    }
    out << "Clicks from:";
    const char* windows[] = {"compositing window", "layer window", "effect controls window"};
    // Without a custom UI record the mask is 0 and the line ends in "none".
    const uint32_t mask = host.params.ui() ? host.params.ui()->eventMask : 0;
    bool any = false;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        // Bit n of the mask stands for entry n of the windows array, so the array order matters: a
        // mask of 5 lists the compositing window and the effect controls window.
        if ((mask & (1u << kind)) != 0) {
            out << (any ? ", " : " ") << windows[kind];
            any = true;
        }
    }
    out << (any ? "\n" : " none\n");
}

} // namespace

int RunInfo(const std::string& pluginPath, std::ostream& out, std::ostream& err) {
    PluginLibrary plugin(pluginPath);
    if (!plugin.ok()) {
        err << "zarnith-host: " << plugin.error() << "\n";
        return 1;
    }
    // Registration needs just the library's data entry, so it runs before a Host exists.
    const RegistrationResult reg = RegisterPlugin(plugin.dataEntry());
    if (reg.result != 0) {
        err << "zarnith-host: " << pluginPath << ": registration failed with code " << reg.result
            << "\n";
        return 1;
    }
    out << "Plug-in: " << pluginPath << "\n";
    for (const RegisteredEffect& e : reg.effects) {
        out << "Effect: " << DisplayText(e.nameKey) << "\n"
            << "  name key:     " << e.nameKey << "\n"
            << "  match name:   " << e.matchName << "\n"
            << "  category:     " << DisplayText(e.categoryKey) << "  (" << e.categoryKey << ")\n"
            << "  entry point:  " << e.entryPointName << "\n"
            << "  kind:         '" << FourCCText(e.kind) << "' (" << Hex(e.kind) << "), interface "
            << e.interfaceMajor << "." << e.interfaceMinor << ", info " << e.infoValue << "\n";
    }

    // Declared after the library, so it is destroyed before the library object is.
    Host host(plugin);
    if (const HostErr e = host.globalSetup()) {
        err << "zarnith-host: global setup failed (code " << e << "): " << host.message() << "\n";
        // No global setdown here, because setup did not succeed.
        return 1;
    }
    // The major number is everything from bit 19 up and the minor is the four bits from 15:
    // 0x00088000 prints as version 1.1.
    out << "Version word: " << host.out.version << " (" << Hex(host.out.version) << "), version "
        << (host.out.version >> 19) << "." << ((host.out.version >> 15) & 0xF) << "\n"
        << "Flags: " << Hex(host.out.outFlags) << ", " << Hex(host.out.outFlags2) << "\n";
    // Drops any text left by global setup, so that a parameter setup failure is not reported with
    // it.
    host.clearMessage();
    if (const HostErr e = host.paramsSetup()) {
        err << "zarnith-host: parameter setup failed (code " << e << "): " << host.message()
            << "\n";
        host.globalSetdown();
        return 1;
    }
    PrintControls(host, out);
    if (const HostErr e = host.send(CmdAbout)) {
        err << "zarnith-host: about failed (code " << e << "): " << host.message() << "\n";
        host.globalSetdown();
        return 1;
    }
    // The about text is read from the host's message, so it has to be printed before anything
    // clears or replaces that message.
    out << "About:\n" << ExpandLineBreaks(host.message()) << "\n";
    host.globalSetdown();
    return 0;
}

} // namespace refhost
