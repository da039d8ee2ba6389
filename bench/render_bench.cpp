// A 3840 x 2160 frame through the exported entry point and the reference host, at 8, 16 and 32
// bits, for the matte alone and with coverage; beside it the baseline of the bytes a frame must
// touch (the host's fill and copy of the output, one read of the ID channel), a single-thread
// memcpy of the output frame, the host's fill and copy alone, the memory a frame moves as the
// design has it (BM_FrameMemory, the unit scripts/bench-check divides by), and the host's
// feathering filter at radius 2 and 32000. After the runs each target is printed beside its ratio
// and the floor the design puts under it.
//
//   zarnith_render_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "refhost/feather_filter.h"
#include "refhost/host.h"
#include "refhost/plugin_library.h"
#include "refhost/world_ops.h"
#include "support/effect_controls.h"

#include "median_reporter.h"
#include "noisy_layer.h"

namespace {

constexpr int32_t Width = 3840;
constexpr int32_t Height = 2160;

refhost::PluginLibrary& Plugin() {
    static refhost::PluginLibrary plugin(refhost::DefaultPluginPath());
    return plugin;
}

// Noisy pixels and IDs (0..3 at random, so that the per-pixel decision cannot be predicted).
refhost::Image MakeNoisyLayer(int32_t depth) {
    std::mt19937 rng(1);
    return NoisyLayer(Width, Height, depth, rng);
}

// The inputs are made once per process: repetitions run interleaved (scripts/bench-check), each
// with its own set-up, which would otherwise cost more than the runs.
const refhost::Image& NoisyLayer(int32_t depth) {
    static std::map<int32_t, refhost::Image> layers;
    auto it = layers.find(depth);
    if (it == layers.end()) {
        it = layers.emplace(depth, MakeNoisyLayer(depth)).first;
    }
    return it->second;
}

// An output buffer already in memory, as a host's is from frame to frame (not first touched by the
// run being timed).
refhost::Image TouchedImage(int32_t depth) {
    refhost::Image image(Width, Height, depth);
    std::memset(image.row(0), 1, size_t(image.world()->rowBytes) * size_t(Height));
    return image;
}

refhost::Channel MakeNoisyIds() {
    refhost::Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, Width, Height);
    std::mt19937 rng(2);
    for (size_t i = 0; i + 1 < ids.bytes.size(); i += 2) {
        ids.bytes[i] = uint8_t(rng() & 3);
    }
    return ids;
}

const refhost::Channel& NoisyIds() {
    static const refhost::Channel ids = MakeNoisyIds();
    return ids;
}

refhost::Channel MakeCoverage() {
    refhost::Channel cov = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, Width, Height);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (size_t i = 0; i + 3 < cov.bytes.size(); i += 4) {
        const float v = unit(rng);
        std::memcpy(&cov.bytes[i], &v, 4);
    }
    return cov;
}

const refhost::Channel& Coverage() {
    static const refhost::Channel coverage = MakeCoverage();
    return coverage;
}

// A started effect with the layer's channels and the controls set.
struct Session {
    explicit Session(bool coverage) : host(Plugin()) {
        host.start();
        host.channels.add(NoisyIds());
        if (coverage) {
            host.channels.add(Coverage());
        }
        using namespace effect_controls;
        host.params.setInt(AuxChannel, ChooseObject);
        host.params.setInt(IdSelection, 1);
        host.params.setInt(UseCoverage, coverage ? 1 : 0);
    }
    refhost::Host host;
};

void BM_Frame(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const bool coverage = state.range(1) != 0;
    if (!Plugin().ok()) {
        state.SkipWithError(Plugin().error().c_str());
        return;
    }
    Session session(coverage);
    const refhost::Image& layer = NoisyLayer(depth);
    refhost::Image output;
    refhost::FrameSettings settings;
    settings.depth = depth;
    // One frame first: the output buffer is made and kept, as from frame to frame.
    session.host.renderFrame(layer, settings, output);
    for (auto _ : state) {
        session.host.progressCalls.clear();
        if (session.host.renderFrame(layer, settings, output) != 0) {
            state.SkipWithError("the frame failed");
            return;
        }
        benchmark::DoNotOptimize(output.row(0));
    }
}

// What every frame must do at least: fill and copy the output, and read the ID channel once.
void BM_Baseline(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const refhost::Image& layer = NoisyLayer(depth);
    refhost::Image output = TouchedImage(depth);
    const refhost::Channel& ids = NoisyIds();
    const HostRect rect{0, 0, Width, Height};
    for (auto _ : state) {
        refhost::FillWorld(*output.world(), nullptr, rect);
        refhost::CopyWorld(*layer.world(), *output.world(), rect, rect);
        uint64_t sum = 0;
        const unsigned char* p = ids.bytes.data();
        for (size_t i = 0; i < ids.bytes.size(); i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(output.row(0));
    }
}

void BM_Fill(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    refhost::Image output = TouchedImage(depth);
    const HostRect rect{0, 0, Width, Height};
    for (auto _ : state) {
        refhost::FillWorld(*output.world(), nullptr, rect);
        benchmark::DoNotOptimize(output.row(0));
    }
}

void BM_Copy(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const refhost::Image& layer = NoisyLayer(depth);
    refhost::Image output = TouchedImage(depth);
    const HostRect rect{0, 0, Width, Height};
    for (auto _ : state) {
        refhost::CopyWorld(*layer.world(), *output.world(), rect, rect);
        benchmark::DoNotOptimize(output.row(0));
    }
}

// One memcpy of the output frame's bytes on the calling thread: the unit of the targets.
void BM_Memcpy(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const refhost::Image& layer = NoisyLayer(depth);
    refhost::Image output = TouchedImage(depth);
    const size_t bytes = size_t(layer.world()->rowBytes) * size_t(Height);
    for (auto _ : state) {
        std::memcpy(output.row(0), layer.row(0), bytes);
        benchmark::DoNotOptimize(output.row(0));
    }
}

// The memory a frame moves as the design has it: the host's fill and copy of the output on the
// host's threads, then `passes` passes through the frame on the calling thread (the effect starts
// no threads; each of its passes reads and writes the frame once), each timed as one memcpy of
// the frame. With one pass it is the floor of a matte frame, with two that of a frame with
// coverage (whose pass must go through the frame again, since each pass reports its own rows of
// progress); with none it is the host's fill and copy alone, which run on the same threads as the
// feathering filter. It scales with the machine's cores as the frame does, so that a ratio to it
// stays put from two cores to many (scripts/bench-check).
void BM_FrameMemory(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const int64_t passes = state.range(1);
    const refhost::Image& layer = NoisyLayer(depth);
    refhost::Image output = TouchedImage(depth);
    const size_t bytes = size_t(layer.world()->rowBytes) * size_t(Height);
    const HostRect rect{0, 0, Width, Height};
    for (auto _ : state) {
        refhost::FillWorld(*output.world(), nullptr, rect);
        refhost::CopyWorld(*layer.world(), *output.world(), rect, rect);
        for (int64_t p = 0; p < passes; ++p) {
            std::memcpy(output.row(0), layer.row(0), bytes);
        }
        benchmark::DoNotOptimize(output.row(0));
    }
}

void BM_Feather(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const double radius = double(state.range(1));
    refhost::Image image = TouchedImage(depth);
    const HostRect rect{0, 0, Width, Height};
    refhost::CopyWorld(*NoisyLayer(depth).world(), *image.world(), rect, rect);
    for (auto _ : state) {
        refhost::FeatherAlpha(*image.world(), radius, 0, Width + Height,
                              [](int32_t, int32_t) { return ErrNone; });
        benchmark::DoNotOptimize(image.row(0));
    }
}

BENCHMARK(BM_Baseline)->ArgName("depth")->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)
    ->ArgNames({"depth", "coverage"})
    ->ArgsProduct({{8, 16, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->ArgName("depth")->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->ArgName("depth")->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->ArgName("depth")->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMemory)
    ->ArgNames({"depth", "passes"})
    ->ArgsProduct({{8, 16, 32}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Feather)
    ->ArgNames({"depth", "radius"})
    ->ArgsProduct({{8, 16, 32}, {2, 32000}})
    ->Unit(benchmark::kMillisecond);

// Prints a target's ratio of medians beside the floor the design puts under it (the ratio of
// `floorOf` over the same unit; none when `floorOf` is empty): "met", "missed: target below the
// floor" when no code within the design can meet it on this machine, else "MISSED".
void PrintTarget(const MedianReporter& r, const std::string& what, const std::string& of,
                 const std::string& over, double target, const std::string& floorOf = {}) {
    const double a = r.time(of);
    const double b = r.time(over);
    if (a <= 0.0 || b <= 0.0) {
        return;
    }
    const double floorTime = floorOf.empty() ? 0.0 : r.time(floorOf);
    const double ratio = a / b;
    const double floor = floorTime / b;
    char floorText[32] = "floor -   ";
    if (floorTime > 0.0) {
        std::snprintf(floorText, sizeof floorText, "floor %.2f", floor);
    }
    const char* verdict = ratio <= target                     ? "met"
                          : floorTime > 0.0 && floor > target ? "missed: target below the floor"
                                                              : "MISSED";
    std::printf("%-40s %7.3f  target <= %.1f  %s  %s\n", what.c_str(), ratio, target, floorText,
                verdict);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The targets, as ratios of medians. A frame's floor is BM_FrameMemory with one pass per
    // effect pass; the feather has none measured here (its six double-precision box passes per
    // pixel are the same work at every depth).
    std::printf("\nTargets (ratios of medians):\n");
    for (const char* depth : {"8", "16", "32"}) {
        const std::string d = depth;
        const std::string unit = "BM_Memcpy/depth:" + d;
        const std::string memory = "BM_FrameMemory/depth:" + d + "/passes:";
        PrintTarget(reporter, "matte frame / memcpy, depth " + d,
                    "BM_Frame/depth:" + d + "/coverage:0", unit, 1.5, memory + "1");
        PrintTarget(reporter, "matte+coverage frame / memcpy, depth " + d,
                    "BM_Frame/depth:" + d + "/coverage:1", unit, 2.0, memory + "2");
        PrintTarget(reporter, "feather r=32000 / feather r=2, depth " + d,
                    "BM_Feather/depth:" + d + "/radius:32000",
                    "BM_Feather/depth:" + d + "/radius:2", 1.5);
        // "A small multiple of one copy of the frame", 8 taken as the bound, at 16 and 32 bits.
        // Not at 8 bits: the filter's cost per pixel is the same at every depth, where one copy
        // of an 8-bit frame moves a quarter of the bytes of a 32-bit one, so the ratio there is
        // about twice the 16-bit one whatever the filter does.
        if (d != "8") {
            PrintTarget(reporter, "feather r=32000 / one copy, depth " + d,
                        "BM_Feather/depth:" + d + "/radius:32000", "BM_Copy/depth:" + d, 8.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
