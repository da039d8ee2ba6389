// Shared pieces of the render tests: a started effect with its controls, layers and channels with
// known contents, and the expected results computed independently of the effect, pixel by pixel
// from the literal rules.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "refhost/image.h"
#include "refhost/render_service.h"
#include "support/effect_controls.h"
#include "support/test_support.h"

namespace render_test {

// The five control values. A channel of ChooseMaterial is the material channel, every other value
// the object one.
struct Controls {
    int32_t channel = effect_controls::ChooseObject;
    int32_t id = 0;
    double feather = 0.0;
    bool invert = false;
    bool coverage = false;
};

// A layer of random pixels at a depth (alphas of every value, 0 included; at depth 32 in 0..1).
refhost::Image RandomLayer(int32_t width, int32_t height, int32_t depth, uint32_t seed);

// A tightly packed channel of random IDs drawn from 0..maxId (dimension 1).
refhost::Channel RandomIds(uint32_t channelType, uint32_t dataType, int32_t width, int32_t height,
                           int32_t maxId, uint32_t seed);
// The same samples with `dimension` values each (the further ones garbage) and rows padded by
// `padding` bytes: what the sample rule must read through rowBytes and dimension.
refhost::Channel Strided(const refhost::Channel& packed, int32_t dimension, int32_t padding);
// A coverage channel of random values in 0..1.25.
refhost::Channel RandomCoverage(int32_t width, int32_t height, uint32_t seed);

// The raw bits of the alpha of pixel (x, y): the 8-bit or 16-bit value, or the float's bits.
uint32_t AlphaBits(const refhost::Image& image, int32_t x, int32_t y);
void SetAlphaBits(refhost::Image& image, int32_t x, int32_t y, uint32_t bits);
// Whether the three colour components of every pixel of `a` and `b` are bit for bit the same.
bool SameColour(const refhost::Image& a, const refhost::Image& b);
// Whether two images are bit for bit the same, pixel by pixel.
bool SameImage(const refhost::Image& a, const refhost::Image& b);

// The literal sample rule: the first value of sample (c, r) of `channel` as the chunk delivers it,
// or none (data type other than `dataType`, outside the chunk, no data).
std::optional<double> LiteralSample(const refhost::Channel* channel, int64_t c, int64_t r,
                                    uint32_t dataType);

// What the matte pass makes of `layer` (a copy of it with alphas cleared).
refhost::Image ExpectedMatte(const refhost::Image& layer, const refhost::Channel* ids,
                             const Controls& controls, int32_t originX, int32_t originY);
// Applies the coverage weighting to `image` in place.
void ApplyExpectedCoverage(refhost::Image& image, const refhost::Channel* ids,
                           const refhost::Channel* coverage, const Controls& controls,
                           int32_t originX, int32_t originY);
// The weighted alpha bits at a depth: 8 and 16 bits clamped to the component, NaN and negative 0.
uint32_t ExpectedWeight(int32_t depth, uint32_t alphaBits, float coverage);

class RenderTest : public zarnith_test::HostTest {
protected:
    void SetUp() override;
    void setControls(const Controls& controls);
    // The layer's channels: add them first, then take pointers (adding may move them).
    void addChannel(refhost::Channel channel);
    const refhost::Channel* channel(int index);
    // Everything the effect took during the test was given back.
    void expectBalanced();
    // Pre-render and render of `layer` at full resolution and the layer's depth.
    HostErr render(const refhost::Image& layer, refhost::Image& output, int32_t originX = 0,
                   int32_t originY = 0);
};

} // namespace render_test
