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

} // namespace program_test
