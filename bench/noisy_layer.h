// A layer of noisy pixels for the benchmarks: every byte drawn from `rng`, and at depth 32 an
// alpha of 0.75 (a float of random bits could be NaN or infinite).
#pragma once

#include <cstdint>
#include <random>

#include "refhost/image.h"

inline refhost::Image NoisyLayer(int32_t width, int32_t height, int32_t depth, std::mt19937& rng) {
    refhost::Image image(width, height, depth);
    for (int32_t y = 0; y < height; ++y) {
        unsigned char* row = image.row(y);
        const size_t bytes = size_t(width) * size_t(refhost::BytesPerPixel(depth));
        for (size_t i = 0; i < bytes; ++i) {
            row[i] = uint8_t(rng() >> 24);
        }
        if (depth == 32) {
            for (int32_t x = 0; x < width; ++x) {
                image.setComponent(x, y, 0, 0.75f);
            }
        }
    }
    return image;
}
