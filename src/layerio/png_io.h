// PNG files through libpng: straight (not premultiplied) RGBA, 8 or 16 bits per component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "refhost/image.h"

namespace layerio {

// Writes `image` (a host world of any depth, straight colour, alpha first) to `path` as RGBA of
// `bits` 8 or 16 per component, replacing the file only when the whole image was written. Float
// components are clamped to 0..1; colour values are stored as they are, with no transfer curve.
// Throws FileError naming the file.
void WritePng(const std::string& path, const refhost::Image& image, int bits);

// A PNG read back whole: RGBA per pixel, each component at its file depth (0..255 or 0..65535).
struct PngPixels {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    bool storesAlpha = false; // an alpha channel or a transparent colour; else A reads as opaque
    std::vector<uint16_t> rgba;
    uint16_t at(int32_t x, int32_t y, int c) const { return rgba[(size_t(y) * width + x) * 4 + c]; }
};

// Reads a PNG as RGBA (grey and palette files expanded, opaque where the file stores no alpha);
// throws FileError naming the file when it is no PNG.
PngPixels ReadPng(const std::string& path);

} // namespace layerio
