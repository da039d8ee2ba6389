// Positions of the effect's parameters in the host's parameter array; also their declaration ids.
#pragma once

#include <cstdint>

namespace zarnith {

enum ParamIndex : int32_t {
    INPUT = 0, // the input layer, supplied by the host
    AUX_CHANNEL = 1,
    ID_SELECTION = 2,
    FEATHER = 3,
    INVERT = 4,
    USE_COVERAGE = 5,
    PARAM_COUNT = 6,
};

} // namespace zarnith
