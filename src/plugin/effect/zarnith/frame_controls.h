// The five control values of one frame, read once from the records that the render command
// checked out, and handed on as one value.
#pragma once

#include <cstdint>

#include "zarnith/id_channel_kind.h"

namespace zarnith {

struct FrameControls {
    const IdChannelKind* idKind = &ObjectIdKind; // Aux. Channel
    uint16_t chosenId = 0;                       // ID Selection: the low 16 bits of its value
    float feather = 0.0f;                        // Feather, narrowed to single precision
    bool invert = false;                         // Invert: the low byte of its value is not 0
    bool useCoverage = false;                    // Use Coverage: likewise
};

} // namespace zarnith
