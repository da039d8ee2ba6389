// Where the effect's controls sit in the parameter array a host passes, and the choices of its
// Aux. Channel popup. A host and stored projects address the controls by these positions, so the
// tests, benchmarks and fuzzers name them here rather than by bare numbers. (The zarnith-host
// program finds them by their declared names instead.)
#pragma once

#include <cstdint>

namespace effect_controls {

inline constexpr int32_t Input = 0;
inline constexpr int32_t AuxChannel = 1;
inline constexpr int32_t IdSelection = 2;
inline constexpr int32_t Feather = 3;
inline constexpr int32_t Invert = 4;
inline constexpr int32_t UseCoverage = 5;

// Aux. Channel's choices, numbered from 1 as popups are.
inline constexpr int32_t ChooseMaterial = 1;
inline constexpr int32_t ChooseObject = 2;

} // namespace effect_controls
