// The built-in scene: a few spheres and boxes, some overlapping, some cut by the frame's edge,
// ray-cast with 4 x 4 supersamples per pixel. It is the program's embedded default input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layerio/layer.h"

namespace zarnith_host {

// The scene's channel names in its files (recognised by default, channel_mapping.h).
inline constexpr const char* SceneObjectChannel = "ObjectID";
inline constexpr const char* SceneMaterialChannel = "MaterialID";
inline constexpr const char* SceneCoverageChannel = "Coverage";

inline constexpr int SceneSupersamples = 4; // per side

// One object of the scene as the channels know it.
struct SceneObject {
    const char* name;
    uint16_t objectId;
    uint8_t materialId;
};
const std::vector<SceneObject>& SceneObjects();

// The scene rendered at a size. Per pixel: premultiplied RGBA; the object and material ID of the
// object that most of the pixel's samples hit (0 where none hit); and the coverage: the share of
// the hitting samples that belong to that object, so that alpha × coverage is the part of the
// pixel that the object covers (1 inside an object and at its edge against the background).
struct SceneImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> rgba; // 4 values per pixel
    std::vector<float> objectIds;
    std::vector<float> materialIds;
    std::vector<float> coverage;
};

SceneImage RenderScene(int32_t width, int32_t height);

// Writes the scene as a float OpenEXR file: R, G, B, A and the three channels named above.
void WriteSceneExr(const std::string& path, const SceneImage& scene);

} // namespace zarnith_host
