// The standard Cryptomatte matte, computed from a file's planes as the Cryptomatte papers define
// it, independently of the program: per pixel the coverage of the chosen names' IDs summed over
// every rank.
#pragma once

#include <string>
#include <vector>

#include "support/program_support.h"

namespace program_test {

// Per pixel of `file`, the coverage of `names` (by the hashes of the names) summed over every rank
// of the Cryptomatte layer `layer` (its channels <layer>NN.R/G/B/A, either case), or over its
// first `ranks` ranks.
std::vector<float> CryptomatteCoverage(const ExrPlanes& file, const std::string& layer,
                                       const std::vector<std::string>& names, int ranks = 64);

// The channels the host is to present for a Cryptomatte selection under Use Coverage, as planes
// for the matte model (program_matte_model.h): `id` where the selection ID marks the pixel (s > 0,
// or with Invert the wholly chosen pixels, s >= a to 1/1024 of a), 0 elsewhere; and the coverage
// served, s / a (with Invert 1 - s / a) clamped to 0..1, from `s` (CryptomatteCoverage) and the
// alpha `a`.
struct PresentedPlanes {
    std::vector<float> ids;
    std::vector<float> coverage;
};
PresentedPlanes ExactSelectionPlanes(const std::vector<float>& s, const std::vector<float>& alpha,
                                     int id, bool invert);

} // namespace program_test
