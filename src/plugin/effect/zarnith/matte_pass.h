// The matte pass: every visited pixel whose ID differs from the chosen one (or, inverted, equals
// it), and every pixel without an ID sample, gets alpha 0.
#pragma once

#include "zarnith/render_frame.h"

namespace zarnith {

// Runs over the frame's rows, reporting progress (y, progressTotal) after each row y; returns the
// first non-zero progress code, or 0. Alpha is the component type of the output depth
// (render_frame.h).
template <typename Alpha> HostErr MattePass(const RenderFrame& frame);

} // namespace zarnith
