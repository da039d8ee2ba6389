// Frames rendered at once from several threads through one loaded plug-in come out exactly as
// the same frames rendered alone. Each thread drives its own host (as a host renders frames of
// several layers at once); the plug-in is shared.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "refhost/channel_store.h"
#include "refhost/host.h"
#include "refhost/image.h"
#include "support/effect_controls.h"
#include "support/test_support.h"

namespace {

using refhost::Channel;
using refhost::FrameSettings;
using refhost::Host;
using refhost::Image;

constexpr int32_t Width = 96;
constexpr int32_t Height = 64;

// One frame's job: the controls and how the frame is rendered.
struct Job {
    int32_t auxChannel;
    int32_t id;
    bool invert;
    bool coverage;
    double feather;
    FrameSettings settings;
};

// A layer with a colour ramp and ID and coverage channels whose values vary per pixel.
void FillLayer(Host& host, Image& layer) {
    for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < Width; ++x) {
            layer.setComponent(x, y, 0, 1.0f);
            layer.setComponent(x, y, 1, float(x) / Width);
            layer.setComponent(x, y, 2, float(y) / Height);
            layer.setComponent(x, y, 3, 0.5f);
        }
    }
    Channel objects = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, Width, Height);
    Channel materials = refhost::MakeChannel(ChannelTypeMaterial, DataTypeU8, Width, Height);
    Channel coverage = refhost::MakeChannel(ChannelTypeCoverage, DataTypeF32, Width, Height);
    for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < Width; ++x) {
            refhost::SetSample(objects, x, y, (x / 8 + y / 8) % 5);
            refhost::SetSample(materials, x, y, (x * y) % 7);
            refhost::SetSample(coverage, x, y, float((x + y) % 10) / 9.0f);
        }
    }
    host.channels.clear();
    host.channels.add(objects);
    host.channels.add(materials);
    host.channels.add(coverage);
}

void SetControls(Host& host, const Job& job) {
    using namespace effect_controls;
    host.params.setInt(AuxChannel, job.auxChannel);
    host.params.setInt(IdSelection, job.id);
    host.params.setFloat(Feather, job.feather);
    host.params.setInt(Invert, job.invert ? 1 : 0);
    host.params.setInt(UseCoverage, job.coverage ? 1 : 0);
}

std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    for (int i = 0; i < 24; ++i) {
        Job job{};
        job.auxChannel = 1 + i % 2;
        job.id = i % 5;
        job.invert = (i / 2) % 2 == 1;
        job.coverage = (i / 4) % 2 == 1;
        job.feather = (i % 3 == 0) ? 1.5 + i : 0.0;
        job.settings.depth = i % 3 == 0 ? 8 : i % 3 == 1 ? 16 : 32;
        if (i % 4 == 3) {
            job.settings.downsampleX = {1, 2};
            job.settings.downsampleY = {1, 2};
        }
        jobs.push_back(job);
    }
    return jobs;
}

// The output's pixel bytes, row by row without padding.
std::string PixelBytes(const Image& image) {
    std::string bytes;
    const size_t rowSize = size_t(image.width()) * size_t(refhost::BytesPerPixel(image.depth()));
    for (int32_t y = 0; y < image.height(); ++y) {
        bytes.append(reinterpret_cast<const char*>(image.row(y)), rowSize);
    }
    return bytes;
}

struct Rendered {
    HostErr result = -1;
    std::string pixels;
    std::string imbalance;
};

Rendered RenderJob(Host& host, const Image& layer, const Job& job) {
    SetControls(host, job);
    Image output;
    Rendered r;
    r.result = host.renderFrame(layer, job.settings, output);
    r.pixels = PixelBytes(output);
    r.imbalance = host.imbalance();
    return r;
}

std::unique_ptr<Host> StartedHost(Image& layer) {
    auto host = std::make_unique<Host>(zarnith_test::Plugin());
    if (host->start() != 0) {
        return nullptr;
    }
    FillLayer(*host, layer);
    return host;
}

TEST(Concurrency, EightThreadsRenderExactlyAsFramesRenderedAlone) {
    ASSERT_TRUE(zarnith_test::Plugin().ok()) << zarnith_test::Plugin().error();
    const std::vector<Job> jobs = Jobs();
    constexpr int Threads = 8;
    constexpr int Rounds = 3; // every thread renders every job this many times

    // Reference: each job alone, one after the other.
    std::vector<Rendered> expected;
    {
        Image layer(Width, Height, 32);
        auto host = StartedHost(layer);
        ASSERT_NE(host, nullptr);
        for (const Job& job : jobs) {
            expected.push_back(RenderJob(*host, layer, job));
            ASSERT_EQ(expected.back().result, 0);
            ASSERT_EQ(expected.back().imbalance, "");
            ASSERT_FALSE(expected.back().pixels.empty());
        }
        host->globalSetdown();
    }

    std::vector<std::vector<Rendered>> got(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            Image layer(Width, Height, 32);
            auto host = StartedHost(layer);
            if (host == nullptr) {
                return;
            }
            // Each thread walks the jobs from a different start, so different control values run
            // at the same moment.
            for (int round = 0; round < Rounds; ++round) {
                for (size_t k = 0; k < jobs.size(); ++k) {
                    got[size_t(t)].push_back(
                        RenderJob(*host, layer, jobs[(k + size_t(t) * 3) % jobs.size()]));
                }
            }
            host->globalSetdown();
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }

    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(got[size_t(t)].size(), jobs.size() * Rounds) << "thread " << t;
        for (size_t n = 0; n < got[size_t(t)].size(); ++n) {
            const size_t job = (n % jobs.size() + size_t(t) * 3) % jobs.size();
            const Rendered& r = got[size_t(t)][n];
            EXPECT_EQ(r.result, 0) << "thread " << t << " job " << job;
            EXPECT_EQ(r.imbalance, "") << "thread " << t << " job " << job;
            EXPECT_TRUE(r.pixels == expected[job].pixels) << "thread " << t << " job " << job;
        }
    }
}

} // namespace
