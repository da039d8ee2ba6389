// A long-running host: one plug-in session (one global and parameter setup) through 2000 frames
// and 2000 clicks, alternating the controls, the depth, the downsampling and the window clicked,
// as an artist scrubbing and picking would. The resident memory after the first 100 steps and at
// the end should be within 5 %: a leak of anything per frame or per click shows as growth.
//
//   zarnith_soak_bench [STEPS]      (2000 by default; each step is a frame and a click)
//
// The reference host keeps logs of what the effect called; they are cleared every step, as a host
// that keeps no history would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

#include "refhost/host.h"
#include "refhost/plugin_library.h"

#include "noisy_layer.h"

namespace {

constexpr int32_t Width = 640;
constexpr int32_t Height = 360;

// VmRSS of this process in KB, from /proc/self/status; 0 when it cannot be read. The allocator
// first gives back the free memory it keeps, so that what is counted is what is live.
long ResidentKb() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Object IDs in vertical bands, material IDs in horizontal ones, coverage a ramp.
void AddChannels(refhost::Host& host) {
    refhost::Channel objects =
        refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, Width, Height);
    refhost::Channel materials =
        refhost::MakeChannel(ChannelTypeMaterial, DataTypeU8, Width, Height);
    refhost::Channel coverage =
        refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, Width, Height);
    for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < Width; ++x) {
            refhost::SetSample(objects, x, y, x / 40);
            refhost::SetSample(materials, x, y, y / 30);
            refhost::SetSample(coverage, x, y, double((x + y) % 100) / 99.0);
        }
    }
    host.channels.add(std::move(objects));
    host.channels.add(std::move(materials));
    host.channels.add(std::move(coverage));
}

} // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int warmup = 100;
    if (steps <= warmup) {
        std::fprintf(stderr, "zarnith_soak_bench: STEPS must be more than %d\n", warmup);
        return 2;
    }
    const refhost::PluginLibrary plugin(refhost::DefaultPluginPath());
    if (!plugin.ok()) {
        std::fprintf(stderr, "zarnith_soak_bench: %s\n", plugin.error().c_str());
        return 1;
    }
    refhost::Host host(plugin);
    if (host.start() != ErrNone) {
        std::fprintf(stderr, "zarnith_soak_bench: the effect did not start: %s\n",
                     host.message().c_str());
        return 1;
    }
    AddChannels(host);
    std::mt19937 rng(7);
    const refhost::Image layers[3] = {NoisyLayer(Width, Height, 8, rng),
                                      NoisyLayer(Width, Height, 16, rng),
                                      NoisyLayer(Width, Height, 32, rng)};
    const HostRational downsamplings[3] = {{1, 1}, {1, 2}, {2, 3}};
    const double feathers[4] = {0.0, 2.5, 0.0, 40.0};
    refhost::Image output;
    int failures = 0;
    // Both measurements after the same frame, so that the host's output buffer has one size.
    const auto measure = [&] {
        host.params.setFloat(3, 0.0);
        refhost::FrameSettings reference;
        if (host.renderFrame(layers[2], reference, output) != ErrNone) {
            ++failures;
        }
        host.render.reset();
        host.progressCalls.clear();
        return ResidentKb();
    };
    long afterWarmup = 0;
    for (int step = 0; step < steps; ++step) {
        host.params.setInt(1, 1 + step % 2);    // material, object
        host.params.setInt(2, (step / 2) % 16); // the ID
        host.params.setFloat(3, feathers[step % 4]);
        host.params.setInt(4, (step / 3) % 2); // invert
        host.params.setInt(5, (step / 5) % 2); // coverage
        refhost::FrameSettings settings;
        settings.depth = 8 << (step % 3);
        settings.downsampleX = downsamplings[(step / 3) % 3];
        settings.downsampleY = downsamplings[(step / 7) % 3];
        settings.time = step;
        if (host.renderFrame(layers[step % 3], settings, output) != ErrNone) {
            ++failures;
        }
        host.events.layerWindow.zoom = 1.0 + double(step % 4);
        if (host.click(int32_t(rng() % Width), int32_t(rng() % Height),
                       step % 2 == 0 ? WindowKindComposition : WindowKindLayer) != ErrNone) {
            ++failures;
        }
        // A host keeps no log of what the effect called.
        host.render.reset();
        host.events.reset();
        host.progressCalls.clear();
        host.clearMessage();
        if (step + 1 == warmup) {
            afterWarmup = measure();
        }
    }
    const long atEnd = measure();
    host.globalSetdown();
    const double growth = afterWarmup > 0 ? 100.0 * double(atEnd - afterWarmup) / afterWarmup : 0.0;
    std::printf("steps: %d frames and %d clicks (%d failed)\n", steps, steps, failures);
    std::printf("resident memory: %ld KB after %d steps, %ld KB at the end: %+.2f %% (target "
                "within 5 %%) %s\n",
                afterWarmup, warmup, atEnd, growth, std::abs(growth) <= 5.0 ? "met" : "MISSED");
    return failures == 0 ? 0 : 1;
}
