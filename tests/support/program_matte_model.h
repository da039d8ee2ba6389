// An independent computation of what `zarnith-host render` writes, from the input file's planes
// as the OpenEXR library reads them: straight colour at the host's depth, the matte by ID with
// Invert, and the coverage weighting at the depth's precision.
#pragma once

#include <string>
#include <vector>

#include "support/program_support.h"

namespace program_test {

struct MatteSettings {
    std::string idChannel = "ObjectID"; // the file channel the IDs come from
    std::string coverageChannel = "Coverage";
    std::string colourPrefix; // "" or "ViewLayer.Combined."
    int id = 0;
    // A set of IDs instead of `id` when not empty: a pixel is kept when its ID is in the set, and
    // the coverage weighting's neighbour test takes every ID of the set as the chosen one.
    std::vector<int> ids;
    bool invert = false;
    bool coverage = false;
    int depth = 32;
};

// One pixel of the host's output world, in 0..1 units of its depth (exact world values: at
// depth 8 multiples of 1/255, at depth 16 of 1/32768).
struct WorldPixel {
    float r, g, b, a;
};

// The output world, row by row; no feather.
std::vector<WorldPixel> ExpectedWorld(const ExrPlanes& in, const MatteSettings& s);

// A world value as an 8- or 16-bit PNG component.
int PngValue(float world, int depth, int bits);

} // namespace program_test
