// Writes the built-in scene as a sequence for the farm test, with what a task's command line
// must carry unchanged: objects whose Cryptomatte names hold "$", quotes and spaces (red box is
// `red $box "1"`, green slab is `it's a $HOME slab`), and a second colour layer "comp" (the
// scene's colour with R and B swapped) beside the plain R, G, B, A, for --layer comp.
//
//   zarnith_farm_scene OUTPUT.%04d.exr FIRST LAST WIDTHxHEIGHT
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layerio/cryptomatte.h"
#include "layerio/cryptomatte_id.h"
#include "layerio/exr_io.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/sample_scene.h"

namespace {

using zarnith_host::SceneCryptomatte;

void Rename(SceneCryptomatte& c, const std::string& from, const std::string& to) {
    const uint32_t oldBits = layerio::CryptomatteIdBitsOfName(from);
    const uint32_t newBits = layerio::CryptomatteIdBitsOfName(to);
    for (std::string& name : c.names) {
        name = name == from ? to : name;
    }
    // The IDs are the R and B planes of each rank layer, as the bits of a float.
    const size_t count = c.planes.size() / (size_t(c.rankLayers) * 4);
    for (int l = 0; l < c.rankLayers; ++l) {
        for (const size_t component : {size_t(0), size_t(2)}) {
            float* plane = c.planes.data() + (size_t(l) * 4 + component) * count;
            for (size_t i = 0; i < count; ++i) {
                uint32_t bits;
                std::memcpy(&bits, &plane[i], 4);
                if (bits == oldBits) {
                    std::memcpy(&plane[i], &newBits, 4);
                }
            }
        }
    }
}

void WriteFrame(const std::string& path, zarnith_host::SceneImage& scene) {
    using namespace zarnith_host;
    for (SceneCryptomatte& c : scene.cryptomatte) {
        if (c.name == SceneObjectLayer) {
            Rename(c, "red box", "red $box \"1\"");
            Rename(c, "green slab", "it's a $HOME slab");
        }
    }
    const auto bytes = [](std::vector<float>& v) { return reinterpret_cast<char*>(v.data()); };
    const size_t w = size_t(scene.width);
    char* rgba = bytes(scene.rgba);
    std::vector<layerio::ExrSlice> slices = {
        {"R", Imf::FLOAT, rgba, 16, 16 * w},
        {"G", Imf::FLOAT, rgba + 4, 16, 16 * w},
        {"B", Imf::FLOAT, rgba + 8, 16, 16 * w},
        {"A", Imf::FLOAT, rgba + 12, 16, 16 * w},
        {"comp.R", Imf::FLOAT, rgba + 8, 16, 16 * w},
        {"comp.G", Imf::FLOAT, rgba + 4, 16, 16 * w},
        {"comp.B", Imf::FLOAT, rgba, 16, 16 * w},
        {"comp.A", Imf::FLOAT, rgba + 12, 16, 16 * w},
        {SceneObjectChannel, Imf::FLOAT, bytes(scene.objectIds), 4, 4 * w},
        {SceneMaterialChannel, Imf::FLOAT, bytes(scene.materialIds), 4, 4 * w},
        {SceneCoverageChannel, Imf::FLOAT, bytes(scene.coverage), 4, 4 * w},
    };
    std::vector<std::pair<std::string, std::string>> attributes;
    const size_t count = w * size_t(scene.height);
    for (SceneCryptomatte& c : scene.cryptomatte) {
        for (int l = 0; l < c.rankLayers; ++l) {
            for (int component = 0; component < 4; ++component) {
                const size_t plane = size_t(l) * 4 + size_t(component);
                slices.push_back({c.name + RankLayerDigits(l) + "." + "RGBA"[component], Imf::FLOAT,
                                  bytes(c.planes) + plane * count * 4, 4, 4 * w});
            }
        }
        const auto declared = layerio::CryptomatteAttributes(c.name, c.names);
        attributes.insert(attributes.end(), declared.begin(), declared.end());
    }
    const Imath::Box2i window({0, 0}, {scene.width - 1, scene.height - 1});
    layerio::WriteExr(path, {window, window}, slices, Imf::ZIP_COMPRESSION, attributes);
}

} // namespace

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc != 5 || std::sscanf(argv[4], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: zarnith_farm_scene OUTPUT.%%04d.exr FIRST LAST WxH\n");
        return 2;
    }
    try {
        const zarnith_host::FramePattern output(argv[1], "OUTPUT");
        for (int frame = std::stoi(argv[2]); frame <= std::stoi(argv[3]); ++frame) {
            zarnith_host::SceneImage scene = zarnith_host::RenderScene(width, height, true, frame);
            WriteFrame(output.expand(frame), scene);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarnith_farm_scene: %s\n", e.what());
        return 1;
    }
    return 0;
}
