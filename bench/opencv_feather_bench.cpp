// The host's feathering filter beside OpenCV's GaussianBlur with the same standard deviation
// (sigma = radius / 3, edges continued with the edge value) on a 3840 x 2160 alpha, at several
// radii; OpenCV on one thread. Built only where OpenCV is installed: it is a yardstick, never a
// dependency. Run it on one core, so that the host's filter (which shares strips out over threads)
// is measured on one core too, and read the ratios printed at the end:
//
//   taskset -c 2 zarnith_opencv_feather_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>

#include "refhost/feather_filter.h"
#include "refhost/image.h"

#include "median_reporter.h"

namespace {

constexpr int32_t Width = 3840;
constexpr int32_t Height = 2160;

// Noisy alpha at `depth`, colour zero.
refhost::Image NoisyAlpha(int32_t depth) {
    refhost::Image image(Width, Height, depth);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < Width; ++x) {
            image.setComponent(x, y, 0, unit(rng));
        }
    }
    return image;
}

void BM_HostFeather(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const double radius = double(state.range(1));
    refhost::Image image = NoisyAlpha(depth);
    for (auto _ : state) {
        refhost::FeatherAlpha(*image.world(), radius, 0, Width + Height,
                              [](int32_t, int32_t) { return ErrNone; });
        benchmark::DoNotOptimize(image.row(0));
    }
}

// The alpha alone, as OpenCV filters it best: one plane of the depth's type.
void BM_OpenCvGaussianBlur(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const double sigma = double(state.range(1)) / 3.0;
    cv::setNumThreads(1);
    const int type = depth == 32 ? CV_32F : depth == 16 ? CV_16U : CV_8U;
    cv::Mat alpha(Height, Width, type);
    cv::randu(alpha, 0, depth == 32 ? 1 : depth == 16 ? 65535 : 255);
    cv::Mat out;
    for (auto _ : state) {
        cv::GaussianBlur(alpha, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

BENCHMARK(BM_HostFeather)
    ->ArgNames({"depth", "radius"})
    ->ArgsProduct({{8, 32}, {2, 8, 32, 128}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvGaussianBlur)
    ->ArgNames({"depth", "radius"})
    ->ArgsProduct({{8, 32}, {2, 8, 32, 128}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nHost feather / OpenCV GaussianBlur (sigma = radius / 3):\n");
    for (const char* depth : {"8", "32"}) {
        for (const char* radius : {"2", "8", "32", "128"}) {
            const std::string args = std::string("/depth:") + depth + "/radius:" + radius;
            const double host = reporter.time("BM_HostFeather" + args);
            const double cv = reporter.time("BM_OpenCvGaussianBlur" + args);
            if (host > 0.0 && cv > 0.0) {
                std::printf("depth %-2s radius %-4s %7.2f\n", depth, radius, host / cv);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
