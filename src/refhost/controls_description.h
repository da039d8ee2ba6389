// The effect's controls as a user reads them: one description of each declared control, which
// `zarnith-host info` prints as text, the viewer sends to its page, and tests check the
// declarations a plug-in made against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "refhost/param_store.h"

namespace refhost {

class Host;

// One declared control with its current value. Numbers are those of the declaration's type: a
// choice number, a slider's whole numbers, a floating-point slider's values, 0 or 1 for a
// checkbox.
struct ControlDescription {
    int32_t index = 0; // the place in the parameter array
    std::string name;  // VisibleName
    int32_t type = 0;  // ParamType...
    std::vector<std::string> choices;
    double defaultValue = 0.0;
    double value = 0.0;
    double sliderMin = 0.0;
    double sliderMax = 0.0;
    double validMin = 0.0;
    double validMax = 0.0;
    int32_t precision = 0; // a floating-point slider's decimals
};

// The control at `index` (1 and above) of `params`, which holds the declarations of parameter
// setup.
ControlDescription DescribeControl(const ParamStore& params, int32_t index);

// As text, one line per declared control (visible name, kind, default, slider and valid ranges,
// choices), then the windows that send clicks. `host` has run parameter setup.
std::string DescribeControls(const Host& host);

} // namespace refhost
