/*
 * Turns the host's state at the time of the call into one JSON object for the page. Each declared
 * control goes through `ControlJson`, which picks the keys by the control's type, and the effect's
 * event mask becomes a list of window names. The caller supplies the size and the colour part,
 * which is passed on unchanged. Nothing is kept between calls.
 */
#include "zarnith-host/viewer/page_description.h"

#include <nlohmann/json.hpp>

namespace zarnith_host::viewer {
namespace {

using nlohmann::json;

// The page's view of one control: its visible name, kind, choices, default, value and ranges.
json ControlJson(const refhost::ControlDescription& d) {
    json c = {{"name", d.name}};
    // The description holds numbers as doubles. The cast drops any fraction, so popups and sliders
    // are sent as integers: 3.0 goes out as 3.
    const auto whole = [](double v) { return int64_t(v); };
    switch (d.type) {
    case ParamTypePopup:
        c["kind"] = "popup";
        c["choices"] = d.choices;
        c["default"] = whole(d.defaultValue);
        c["value"] = whole(d.value);
        break;
    // The valid range and the slider range are sent as separate pairs, here and for float sliders,
    // so the page gets both.
    case ParamTypeSlider:
        c["kind"] = "slider";
        c["default"] = whole(d.defaultValue);
        c["value"] = whole(d.value);
        c["validMin"] = whole(d.validMin);
        c["validMax"] = whole(d.validMax);
        c["sliderMin"] = whole(d.sliderMin);
        c["sliderMax"] = whole(d.sliderMax);
        break;
    case ParamTypeFloatSlider:
        c["kind"] = "float";
        c["default"] = d.defaultValue;
        c["value"] = d.value;
        c["validMin"] = d.validMin;
        c["validMax"] = d.validMax;
        c["sliderMin"] = d.sliderMin;
        c["sliderMax"] = d.sliderMax;
        c["precision"] = d.precision;
        break;
    case ParamTypeCheckbox:
        c["kind"] = "checkbox";
        // A checkbox goes out as a JSON boolean, with any value but 0.0 counting as true.
        c["default"] = d.defaultValue != 0.0;
        c["value"] = d.value != 0.0;
        break;
    // Other types still get an entry with a name and kind, so the page's list has as many controls
    // as `describe` returned, in the same order.
    default:
        c["kind"] = "other";
        break;
    }
    return c;
}

} // namespace

json PageDescription(const ViewOptions& options, int32_t width, int32_t height,
                     const refhost::Host& host, const SessionControls& controls, json colour) {
    // Made an array explicitly, so that an effect without controls sends [] and not null.
    json declared = json::array();
    for (const refhost::ControlDescription& c : controls.describe()) {
        declared.push_back(ControlJson(c));
    }
    json windows = json::array();
    // An effect that registered no UI counts as a mask of 0, which leaves the window list empty.
    const uint32_t mask = host.params.ui() ? host.params.ui()->eventMask : 0;
    // The window kind is a bit position, not a mask: kind k is tested with 1 << k, so 2 would test
    // the bit worth 4.
    if ((mask & (1u << WindowKindComposition)) != 0) {
        windows.push_back("composition");
    }
    if ((mask & (1u << WindowKindLayer)) != 0) {
        windows.push_back("layer");
    }
    const refhost::LayerPlacement& p = options.placement;
    return {
        {"input", options.input},
        {"width", width},
        {"height", height},
        {"frames", options.frames
                       ? json{{"first", options.frames->first}, {"last", options.frames->last}}
                       : json(nullptr)},
        {"timeStep", host.in.timeStep},
        {"timeScale", host.in.timeScale},
        {"placement",
         {{"x", p.x}, {"y", p.y}, {"velocityX", p.velocityX}, {"velocityY", p.velocityY}}},
        {"controls", declared},
        {"clickWindows", windows},
        {"colour", colour},
    };
}

} // namespace zarnith_host::viewer
