// How many frames render at once by default: one per usable core, as many as the memory budget
// holds at the first frame's estimate, which counts every channel the frame reads (Cryptomatte
// ranks included), not its pixels alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "layerio/cryptomatte_id.h"
#include "layerio/exr_io.h"
#include "layerio/layer_file.h"
#include "layerio/murmur_hash3.h"
#include "zarnith-host/job_sizing.h"

namespace zarnith_host {
namespace {

TEST(JobSizing, JobsAreTheCoresTheBudgetOrTheFramesWhicheverIsFewest) {
    constexpr int64_t GB = 1000000000;
    const struct {
        const char* what;
        int frames;
        int64_t frameBytes;
        int cores;
        int64_t budget;
        int jobs;
    } cases[] = {
        {"cores", 100, 1 * GB, 8, 64 * GB, 8},
        {"memory", 100, 3 * GB, 16, 10 * GB, 3},
        {"frames", 2, 1, 16, 64 * GB, 2},
        {"a frame beyond the budget still renders", 100, 20 * GB, 16, 10 * GB, 1},
        {"unknown memory", 100, 1 * GB, 6, 0, 6},
        {"unknown frame", 100, 0, 6, 10 * GB, 6},
        {"no frames", 0, 1, 6, 10 * GB, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JobsFor(c.frames, c.frameBytes, c.cores, c.budget), c.jobs) << c.what;
    }
}

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarnith-jobs-XXXXXX");
        path_ = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A 64 x 64 layer of RGBA, with `rankLayers` Cryptomatte rank layers (none: colour alone), every
// rank covering every pixel.
void WriteLayer(const std::string& path, int rankLayers) {
    constexpr int Side = 64;
    std::vector<float> one(Side * Side, 1.0f);
    std::vector<float> id(Side * Side, layerio::CryptomatteIdFloat(layerio::MurmurHash3_32("a")));
    std::vector<std::string> names = {"R", "G", "B", "A"};
    for (int l = 0; l < rankLayers; ++l) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "CryptoObject%02d.", l);
        for (const char* c : {"R", "G", "B", "A"}) {
            names.push_back(prefix + std::string(c));
        }
    }
    std::vector<layerio::ExrSlice> slices;
    for (const std::string& n : names) {
        const bool isId = n.size() > 2 && (n.back() == 'R' || n.back() == 'B');
        slices.push_back({n, Imf::FLOAT, reinterpret_cast<char*>(isId ? id.data() : one.data()),
                          sizeof(float), Side * sizeof(float)});
    }
    const Imath::Box2i window({0, 0}, {Side - 1, Side - 1});
    std::vector<std::pair<std::string, std::string>> attributes;
    if (rankLayers > 0) {
        attributes.push_back({"cryptomatte/0000000/name", "CryptoObject"});
    }
    layerio::WriteExr(path, {window, window}, slices, Imf::ZIP_COMPRESSION, attributes);
}

TEST(JobSizing, TheDefaultFollowsTheFramesChannelsRanksIncluded) {
    Folder dir;
    WriteLayer(dir.path("rgba.exr"), 0);
    WriteLayer(dir.path("ranks.exr"), 20);
    layerio::LayerRequest request;
    request.kinds = {layerio::AuxKind::Object, layerio::AuxKind::Coverage};
    request.cryptomatte.source = layerio::IdSource::Cryptomatte;
    const int64_t ranks = layerio::EstimateLayerMemory(dir.path("ranks.exr"), request).bytes;
    request.kinds.clear();
    request.cryptomatte.source = layerio::IdSource::Auto;
    const int64_t rgba = layerio::EstimateLayerMemory(dir.path("rgba.exr"), request).bytes;
    // Colour at 16 bytes a pixel, and 40 ranks of an ID and a coverage at 4 bytes each.
    constexpr int64_t Pixels = 64 * 64;
    EXPECT_GE(rgba, Pixels * 16);
    EXPECT_GE(ranks - rgba, Pixels * 40 * 8);
    // A budget of ten frames of colour holds fewer frames of ranks, by their estimates.
    const int64_t budget = 10 * rgba;
    EXPECT_EQ(JobsFor(100, rgba, 64, budget), 10);
    EXPECT_EQ(JobsFor(100, ranks, 64, budget), std::max<int64_t>(1, budget / ranks));
    EXPECT_LT(JobsFor(100, ranks, 64, budget), 10);
}

} // namespace
} // namespace zarnith_host
