/*
 * Looks up the controls' indices once, on construction, and reads the parameter store through them
 * on each call, so results follow later changes to the store.
 */
#include "zarnith-host/session/session_controls.h"

namespace zarnith_host {

// The store is held by reference and must outlive this object.
SessionControls::SessionControls(refhost::ParamStore& params)
    : params_(params), at_(FindControls(params)) {}

std::vector<refhost::ControlDescription> SessionControls::describe() const {
    std::vector<refhost::ControlDescription> all;
    for (const int32_t index : {at_.channel, at_.id, at_.feather, at_.invert, at_.coverage}) {
        all.push_back(refhost::DescribeControl(params_, index));
    }
    return all;
}

ControlRequest SessionControls::current() const {
    ControlRequest r;
    r.channel = kind() == layerio::AuxKind::Material ? "material" : "object";
    r.id = idSelection();
    const double feather = params_.value(at_.feather).u.floatSlider.value;
    // Exactly zero counts as off; a tiny feather is still reported.
    if (feather != 0.0) {
        r.feather = feather;
    }
    if (invert()) {
        r.invert = true;
    }
    if (coverage()) {
        r.coverage = true;
    }
    return r;
}

} // namespace zarnith_host
