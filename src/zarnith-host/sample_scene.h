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

inline constexpr const char* SceneObjectLayer = "CryptoObject";
inline constexpr const char* SceneMaterialLayer = "CryptoMaterial";

inline constexpr int SceneSupersamples = 4; // per side

// One object of the scene as the channels know it.
struct SceneObject {
    const char* name;
    uint16_t objectId;
    uint8_t materialId;
    const char* material; // the material's name
};
const std::vector<SceneObject>& SceneObjects();

// A Cryptomatte layer of the scene: as many rank layers (<name>00, <name>01, ...; each pixel's
// R, G, B, A the ID and coverage of two ranks) as its most crowded pixel needs.
struct SceneCryptomatte {
    std::string name;               // "CryptoObject"
    std::vector<std::string> names; // the manifest
    int rankLayers = 0;
    std::vector<float> planes; // rankLayers x 4 planes of width x height values
};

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
    // With Cryptomatte: the layers CryptoObject and CryptoMaterial, ranked by the share of the
    // pixel's samples (of all 4 x 4) that hit each object or material.
    std::vector<SceneCryptomatte> cryptomatte;
};

// At `frame` (0: the still scene) the shapes have moved along their loops of motion, so that the
// frames of a sequence differ.
SceneImage RenderScene(int32_t width, int32_t height, bool cryptomatte = false, int frame = 0);

// Writes the scene as a float OpenEXR file: R, G, B, A, the three channels named above and its
// Cryptomatte layers (<name>00.R ... with their manifests in the header).
// "00", "01", ...: the digits of rank layer `layer`.
std::string RankLayerDigits(int layer);

void WriteSceneExr(const std::string& path, const SceneImage& scene);

} // namespace zarnith_host
