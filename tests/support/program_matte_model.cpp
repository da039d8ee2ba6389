/*
 * Predicts the rendered pixels with plain per-pixel arithmetic. ExpectedWorld divides colour by
 * alpha, quantises to the depth, clears alpha where the ID rules a pixel out and then weights what
 * is left by coverage. PngValue takes such a world value on to a file component. The order
 * matters, because coverage works on alpha that is already quantised.
 */
#include "support/program_matte_model.h"

#include <algorithm>
#include <cmath>

namespace program_test {
namespace {

// The world value that a straight 0..1 value becomes at `depth`.
float AtDepth(float v, int depth) {
    // Float worlds keep values outside 0..1; the other depths clamp and round. At depth 8, 0.5
    // becomes 128/255.
    if (depth == 32) {
        return v;
    }
    const float max = depth == 16 ? 32768.0f : 255.0f;
    const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    return std::floor(clamped * max + 0.5f) / max;
}

// Halves go up, also below zero: 2.5 gives 3 and -0.5 gives 0, where lround would give -1.
long RoundedId(float v) {
    return long(std::floor(v + 0.5f));
}

} // namespace

std::vector<WorldPixel> ExpectedWorld(const ExrPlanes& in, const MatteSettings& s) {
    const int w = in.width, h = in.height;
    const std::string& p = s.colourPrefix;
    const bool hasAlpha = in.has(p + "A");
    const bool hasIds = in.has(s.idChannel);
    std::vector<WorldPixel> out(size_t(w) * size_t(h));
    const auto chosenAt = [&](int x, int y) {
        const long id = RoundedId(in.at(s.idChannel, x, y));
        return s.ids.empty() ? id == s.id
                             : std::find(s.ids.begin(), s.ids.end(), id) != s.ids.end();
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float a = hasAlpha ? in.at(p + "A", x, y) : 1.0f;
            // At zero alpha the colour is kept as stored, which avoids dividing by zero.
            const float d = a > 0.0f ? a : 1.0f;
            WorldPixel px{AtDepth(in.at(p + "R", x, y) / d, s.depth),
                          AtDepth(in.at(p + "G", x, y) / d, s.depth),
                          AtDepth(in.at(p + "B", x, y) / d, s.depth), AtDepth(a, s.depth)};
            if (hasIds) {
                // Without Invert this clears the pixels not chosen, with Invert the chosen ones.
                // Colour stays untouched.
                if (chosenAt(x, y) == s.invert) {
                    px.a = 0.0f;
                }
            }
            if (hasIds && s.coverage && px.a != 0.0f && in.has(s.coverageChannel)) {
                // Without Invert a pixel that survives is itself chosen, so this is true at once.
                // With Invert it is not, and coverage applies only beside a chosen pixel, up,
                // down, left or right. The bounds are tested first so that chosenAt never reads
                // outside the planes.
                bool near = false;
                const int probes[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
                for (const auto& o : probes) {
                    const int nx = x + o[0], ny = y + o[1];
                    near |= nx >= 0 && ny >= 0 && nx < w && ny < h && chosenAt(nx, ny);
                }
                if (near) {
                    const float cov = in.at(s.coverageChannel, x, y);
                    if (s.depth == 32) {
                        px.a = px.a * cov + 0.0f;
                    } else if (s.depth == 16) {
                        // Depth 16 truncates where depth 8 rounds: full alpha at coverage 0.3
                        // gives 9830 from 9830.4. The mask wraps values beyond 16 bits instead of
                        // clamping them.
                        const int v = int(std::lround(px.a * 32768.0f));
                        px.a = float(int32_t(float(v) * cov + 0.0f) & 0xFFFF) / 32768.0f;
                    } else {
                        const int v = int(std::lround(px.a * 255.0f));
                        px.a = float(int32_t(float(v) * cov + 0.5f) & 0xFF) / 255.0f;
                    }
                }
            }
            out[size_t(y) * size_t(w) + size_t(x)] = px;
        }
    }
    return out;
}

int PngValue(float world, int depth, int bits) {
    const int max = bits == 16 ? 65535 : 255;
    if (depth == 16) {
        // Whole-number arithmetic rounds to nearest without float error: 16384 becomes 32768 at 16
        // bits and 128 at 8 bits.
        const long v = std::lround(world * 32768.0f);
        return int((std::min(v, 32768L) * max + 16384) / 32768);
    }
    if (depth == 8 && bits == 8) {
        return int(std::lround(world * 255.0f));
    }
    const float clamped = world > 0.0f ? std::min(world, 1.0f) : 0.0f;
    return int(clamped * float(max) + 0.5f);
}

} // namespace program_test
