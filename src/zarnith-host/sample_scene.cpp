/*
 * Ray-traces a small built-in scene of spheres and boxes and writes it as an EXR with ID, coverage
 * and optional Cryptomatte channels. RenderScene places the shapes for a frame, shoots a grid of
 * rays through each pixel and counts which object is nearest; IDs, coverage and ranks come from
 * those counts. MakeCryptomatte packs the ranks into planes, and WriteSceneExr describes the
 * arrays as EXR slices. Shapes and SceneObjects are joined by index, so a change to the order or
 * length of one must be made in the other.
 */
#include "zarnith-host/sample_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layerio/cryptomatte.h"
#include "layerio/exr_io.h"
#include "layerio/murmur_hash3.h"
#include "layerio/parallel_rows.h"

namespace zarnith_host {
namespace {

struct Vec3 {
    double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The length must not be zero: rays come in with z = -1, and a sphere's normal has the length of
// its radius.
Vec3 Normalized(Vec3 a) {
    return a * (1.0 / std::sqrt(Dot(a, a)));
}

// A rotation R from a box's frame to the world, kept as its columns: the box's axes in world
// space.
struct Rotation {
    Vec3 c0{1, 0, 0}, c1{0, 1, 0}, c2{0, 0, 1};
    // The columns are orthonormal, so the inverse of R is its transpose and three dot products are
    // enough.
    Vec3 toLocal(Vec3 v) const { return {Dot(c0, v), Dot(c1, v), Dot(c2, v)}; }
    Vec3 toWorld(Vec3 v) const { return c0 * v.x + c1 * v.y + c2 * v.z; }
};

// R = Ry(yaw) * Rx(pitch), angles in radians.
Rotation Rotate(double yaw, double pitch) {
    // A yaw of 90 degrees without pitch gives the columns (0, 0, -1), (0, 1, 0) and (1, 0, 0): the
    // box's x axis then points down the view.
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    return {{cy, 0, -sy}, {sy * sp, cp, cy * sp}, {sy * cp, -sp, cy * cp}};
}

// `box` picks HitBox or HitSphere; a sphere uses neither the rotation nor size.y and size.z.
struct Shape {
    bool box;
    Vec3 centre;
    Vec3 size; // radius in x for a sphere; half extents for a box
    Rotation rotation;
    Vec3 albedo;
};

// The nearest intersection found so far on one ray. The hit functions change it only for a closer
// one, so the last shape to return true is the nearest.
struct Hit {
    double t = std::numeric_limits<double>::infinity();
    Vec3 normal{0, 0, 1};
};

// Solves the quadratic for a ray of unit length, which makes its leading coefficient 1. For a
// sphere of radius 1 at (0, 0, -6) and a ray along -z, b = -6, c = 35 and disc = 1, so t = 5.
bool HitSphere(const Shape& s, Vec3 dir, Hit& hit) {
    // The ray starts at the camera, the origin.
    const Vec3 oc = Vec3{0, 0, 0} - s.centre;
    const double b = Dot(oc, dir);
    const double c = Dot(oc, oc) - s.size.x * s.size.x;
    const double disc = b * b - c;
    if (disc < 0) {
        return false;
    }
    // The smaller root is the front surface. It is negative when the camera is inside the sphere,
    // which then counts as missed.
    const double t = -b - std::sqrt(disc);
    if (t <= 0 || t >= hit.t) {
        return false;
    }
    hit.t = t;
    hit.normal = Normalized(dir * t - s.centre);
    return true;
}

// Slab test in the box's own frame: the ray is inside between its latest entry and its earliest
// exit over the three pairs of faces. The rotation keeps lengths, so t is the same distance as for
// a sphere and can be compared with hit.t.
bool HitBox(const Shape& s, Vec3 dir, Hit& hit) {
    const Vec3 o = s.rotation.toLocal(Vec3{0, 0, 0} - s.centre);
    const Vec3 d = s.rotation.toLocal(dir);
    const double oa[3] = {o.x, o.y, o.z}, da[3] = {d.x, d.y, d.z};
    const double ha[3] = {s.size.x, s.size.y, s.size.z};
    double near = -std::numeric_limits<double>::infinity();
    double far = std::numeric_limits<double>::infinity();
    int axis = 0;
    double sign = 1;
    for (int i = 0; i < 3; ++i) {
        // The ray runs parallel to this pair of faces. It misses if it starts outside them;
        // otherwise this axis sets no limit, and the division by almost zero is avoided.
        if (std::abs(da[i]) < 1e-12) {
            if (std::abs(oa[i]) > ha[i]) {
                return false;
            }
            continue;
        }
        // With an origin of 10, a direction of -1 and a half extent of 1, t0 = 11 and t1 = 9. The
        // swap makes 9 the entry, through the positive face, so the sign becomes 1.
        double t0 = (-ha[i] - oa[i]) / da[i];
        double t1 = (ha[i] - oa[i]) / da[i];
        double entrySign = -1;
        if (t0 > t1) {
            std::swap(t0, t1);
            entrySign = 1;
        }
        // The pair of faces entered last is where the ray meets the box, so it decides the normal.
        if (t0 > near) {
            near = t0;
            axis = i;
            sign = entrySign;
        }
        far = std::min(far, t1);
    }
    // near > far means that the ray leaves one pair of faces before it enters another; near <= 0
    // rules out a box behind the camera or around it.
    if (near > far || near <= 0 || near >= hit.t) {
        return false;
    }
    Vec3 n{0, 0, 0};
    (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
    hit.t = near;
    hit.normal = s.rotation.toWorld(n);
    return true;
}

constexpr double Pi = 3.14159265358979323846;

// Built once, on first use. Entry 4, the flat box, pairs with "green slab" in SceneObjects.
const std::vector<Shape>& Shapes() {
    // Camera at the origin looking down -z, y up; 40 degrees vertical field of view.
    static const std::vector<Shape> shapes = {
        {false, {-1.6, 0.1, -7.0}, {1.1, 0, 0}, {}, {0.85, 0.18, 0.12}},
        {false, {0.2, -0.3, -6.0}, {0.9, 0, 0}, {}, {0.15, 0.35, 0.9}},
        {true, {1.9, 0.5, -8.0}, {0.8, 0.8, 0.8}, Rotate(0.55, 0.35), {0.85, 0.18, 0.12}},
        {false, {3.55, -1.15, -6.5}, {1.0, 0, 0}, {}, {0.2, 0.75, 0.25}},
        {true, {-0.5, -2.75, -8.0}, {2.6, 0.3, 1.4}, Rotate(0.25, 0.0), {0.2, 0.75, 0.25}},
        {false, {1.25, 0.95, -5.5}, {0.35, 0, 0}, {}, {0.15, 0.35, 0.9}},
        {true, {-4.6, 1.7, -9.0}, {0.75, 0.75, 0.75}, Rotate(0.8, 0.6), {0.9, 0.75, 0.2}},
    };
    return shapes;
}

// The shapes at a frame of the scene's motion: each drifts on its own small loop, one turn every
// MotionPeriod frames, and frame 0 is the still scene.
std::vector<Shape> ShapesAt(int frame) {
    std::vector<Shape> shapes = Shapes();
    if (frame == 0) {
        return shapes;
    }
    constexpr int MotionPeriod = 50;
    // Frame 25 is half a turn, and frame 50 is back at the still scene.
    const double turn = 2 * Pi * double(frame % MotionPeriod) / MotionPeriod;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const double phase = double(i);
        // Subtracting the value at turn 0 makes the loop start at the shape's still position. For
        // shape 0 at frame 25, x moves by 0 and y by 0.2 * (-1 - 1) = -0.4.
        shapes[i].centre.x += 0.35 * (std::sin(turn + phase) - std::sin(phase));
        shapes[i].centre.y += 0.2 * (std::cos(turn + phase) - std::cos(phase));
    }
    return shapes;
}

} // namespace

// Material IDs must start at 1, because RenderScene uses the ID less one as an index. Objects with
// the same material ID need the same material name, as the last one is kept.
const std::vector<SceneObject>& SceneObjects() {
    static const std::vector<SceneObject> objects = {
        {"red sphere", 1, 1, "red"},    {"blue sphere", 2, 2, "blue"},
        {"red box", 3, 1, "red"},       {"green sphere", 4, 3, "green"},
        {"green slab", 5, 3, "green"},  {"small blue sphere", 6, 2, "blue"},
        {"yellow box", 7, 4, "yellow"},
    };
    return objects;
}

namespace {

// Must stay even: MakeCryptomatte reads two ranks a layer, and an odd number would take it past
// the end of the arrays.
constexpr int MaxRanks = 6; // three rank layers, as renderers write by default

// A pixel's ranks of one kind: the indices of the objects (or materials) hit, most samples first,
// and their sample counts; count 0 ends the list.
struct PixelRanks {
    // Eight bits hold a sample count only while SceneSupersamples is at most 15, since 16 * 16 =
    // 256 would wrap to 0.
    uint8_t index[MaxRanks];
    uint8_t count[MaxRanks];
};

// Counts {0, 3, 5, 3} give the indices 2, 1, 3 with the counts 5, 3, 3.
PixelRanks Ranked(const std::vector<int>& counts) {
    // The best MaxRanks by insertion: most samples first, ties to the lower index (as the ID
    // channels choose).
    PixelRanks r{};
    for (size_t i = 0; i < counts.size(); ++i) {
        const int n = counts[i];
        // Unused ranks hold 0, so the second test turns a count away only when the list is full of
        // counts at least as large.
        if (n == 0 || n <= r.count[MaxRanks - 1]) {
            continue;
        }
        int k = MaxRanks - 1;
        // Moves smaller ranks one place down, dropping the last. The strict comparison leaves an
        // equal count of a lower index in front.
        for (; k > 0 && r.count[k - 1] < n; --k) {
            r.count[k] = r.count[k - 1];
            r.index[k] = r.index[k - 1];
        }
        r.count[k] = uint8_t(n);
        r.index[k] = uint8_t(i);
    }
    return r;
}

SceneCryptomatte MakeCryptomatte(const std::string& name, const std::vector<std::string>& names,
                                 const std::vector<PixelRanks>& ranks, size_t count) {
    SceneCryptomatte c;
    c.name = name;
    c.names = names;
    // The pixel with the most ranks decides the number of layers for the whole image: 3 ranks need
    // (3 + 1) / 2 = 2. Starting at 1 keeps one layer even when no ray hits anything.
    int used = 1;
    for (const PixelRanks& r : ranks) {
        while (used < MaxRanks && r.count[used] > 0) {
            ++used;
        }
    }
    c.rankLayers = (used + 1) / 2;
    // Each component of a layer is a block of `count` floats of its own; ranks that a pixel does
    // not use keep ID 0 and coverage 0.
    c.planes.assign(size_t(c.rankLayers) * 4 * count, 0.0f);
    std::vector<float> ids;
    for (const std::string& n : names) {
        // Cryptomatte takes the ID from a hash of the name, so the names declared in the file must
        // be the ones hashed here.
        ids.push_back(layerio::CryptomatteIdFloat(layerio::MurmurHash3_32(n)));
    }
    constexpr float Samples = SceneSupersamples * SceneSupersamples;
    for (size_t p = 0; p < count; ++p) {
        for (int k = 0; k < 2 * c.rankLayers && ranks[p].count[k] > 0; ++k) {
            // Rank k: layer k / 2, ID in R (or B), coverage in G (or A).
            const size_t plane = size_t(k / 2) * 4 + size_t(k % 2) * 2;
            // Rank 3 goes to plane 1 * 4 + 1 * 2 = 6, the B of the second layer, and its coverage
            // to plane 7, the A.
            c.planes[plane * count + p] = ids[ranks[p].index[k]];
            c.planes[(plane + 1) * count + p] = float(ranks[p].count[k]) / Samples;
        }
    }
    return c;
}

} // namespace

SceneImage RenderScene(int32_t width, int32_t height, bool cryptomatte, int frame) {
    SceneImage scene;
    scene.width = width;
    scene.height = height;
    const size_t count = size_t(width) * size_t(height);
    scene.rgba.assign(count * 4, 0.0f);
    scene.objectIds.assign(count, 0.0f);
    scene.materialIds.assign(count, 0.0f);
    scene.coverage.assign(count, 0.0f);

    const std::vector<Shape> shapes = ShapesAt(frame);
    const std::vector<SceneObject>& objects = SceneObjects();
    // Half the field of view at distance 1. At 960 x 540 the half width is 0.364 * 1.778 = 0.647,
    // which keeps the pixels square.
    const double halfHeight = std::tan(20.0 * Pi / 180.0);
    const double halfWidth = halfHeight * double(width) / double(height);
    const Vec3 light = Normalized({-0.5, 0.8, 0.6});
    constexpr int S = SceneSupersamples;

    // Materials by their ID, 1 to the highest.
    std::vector<std::string> materialNames;
    for (const SceneObject& o : objects) {
        materialNames.resize(std::max(materialNames.size(), size_t(o.materialId)));
        materialNames[o.materialId - 1u] = o.material;
    }
    std::vector<PixelRanks> objectRanks(cryptomatte ? count : 0);
    std::vector<PixelRanks> materialRanks(cryptomatte ? count : 0);

    // A block writes only the pixels of its own rows and keeps its counters local, so blocks do
    // not depend on one another or on their order.
    layerio::ForEachRowBlock(height, width * S * S, [&](int32_t y0, int32_t y1) {
        std::vector<int> counts(shapes.size());
        std::vector<int> materialCounts(materialNames.size());
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                std::fill(counts.begin(), counts.end(), 0);
                double r = 0, g = 0, b = 0;
                int hits = 0;
                for (int sy = 0; sy < S; ++sy) {
                    for (int sx = 0; sx < S; ++sx) {
                        // Samples sit at the centres of an S by S grid in the pixel, and v falls
                        // from 1 to -1 because row 0 is the top. If S were 2 and the image 4 wide,
                        // the first u would be 0.25 / 4 * 2 - 1 = -0.875.
                        const double u = (x + (sx + 0.5) / S) / width * 2 - 1;
                        const double v = 1 - (y + (sy + 0.5) / S) / height * 2;
                        const Vec3 dir = Normalized({u * halfWidth, v * halfHeight, -1});
                        Hit hit;
                        int nearest = -1;
                        for (size_t i = 0; i < shapes.size(); ++i) {
                            const bool h = shapes[i].box ? HitBox(shapes[i], dir, hit)
                                                         : HitSphere(shapes[i], dir, hit);
                            if (h) {
                                nearest = int(i);
                            }
                        }
                        if (nearest < 0) {
                            continue;
                        }
                        ++hits;
                        ++counts[size_t(nearest)];
                        // Faces turned away from the light keep a quarter of their albedo.
                        const double shade = 0.25 + 0.75 * std::max(0.0, Dot(hit.normal, light));
                        const Vec3& a = shapes[size_t(nearest)].albedo;
                        r += a.x * shade;
                        g += a.y * shade;
                        b += a.z * shade;
                    }
                }
                const size_t p = size_t(y) * size_t(width) + size_t(x);
                // Dividing by the samples taken, not by the hits, leaves the colour premultiplied
                // by alpha and a pixel without hits transparent black.
                const double n = S * S;
                scene.rgba[4 * p + 0] = float(r / n);
                scene.rgba[4 * p + 1] = float(g / n);
                scene.rgba[4 * p + 2] = float(b / n);
                scene.rgba[4 * p + 3] = float(hits / n);
                if (hits > 0) {
                    // max_element returns the first maximum, so a tie goes to the lower index, as
                    // in Ranked.
                    const size_t top =
                        size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
                    scene.objectIds[p] = objects[top].objectId;
                    scene.materialIds[p] = objects[top].materialId;
                    // A share of the hits, unlike alpha and the Cryptomatte coverage. If 8 of 16
                    // samples hit and 6 of them are on the top object, this is 0.75, alpha 0.5 and
                    // the Cryptomatte coverage 0.375.
                    scene.coverage[p] = float(double(counts[top]) / hits);
                }
                if (cryptomatte) {
                    std::fill(materialCounts.begin(), materialCounts.end(), 0);
                    for (size_t i = 0; i < counts.size(); ++i) {
                        // Objects of one material add up here, so they share one rank in the
                        // material layers.
                        materialCounts[objects[i].materialId - 1u] += counts[i];
                    }
                    objectRanks[p] = Ranked(counts);
                    materialRanks[p] = Ranked(materialCounts);
                }
            }
        }
    });
    // Has to wait for the last row, because the number of rank layers depends on the whole image.
    if (cryptomatte) {
        std::vector<std::string> objectNames;
        for (const SceneObject& o : objects) {
            objectNames.push_back(o.name);
        }
        scene.cryptomatte.push_back(
            MakeCryptomatte(SceneObjectLayer, objectNames, objectRanks, count));
        scene.cryptomatte.push_back(
            MakeCryptomatte(SceneMaterialLayer, materialNames, materialRanks, count));
    }
    return scene;
}

// Layer 2 gives "02"; the layer must lie between 0 and 99 for both characters to be digits.
std::string RankLayerDigits(int layer) {
    return {char('0' + layer / 10), char('0' + layer % 10)};
}

void WriteSceneExr(const std::string& path, const SceneImage& scene) {
    // The const is cast away to fill the slices, so whatever receives them must not write through
    // these pointers.
    const auto bytes = [](const std::vector<float>& v) {
        return reinterpret_cast<char*>(const_cast<float*>(v.data()));
    };
    const size_t w = size_t(scene.width);
    char* rgba = bytes(scene.rgba);
    // The last two numbers are the bytes to the next pixel and to the next row. RGBA is
    // interleaved, so its step is 4 floats, or 16 bytes, and the channels start 4 bytes apart; the
    // other arrays hold one float a pixel.
    std::vector<layerio::ExrSlice> slices = {
        {"R", Imf::FLOAT, rgba, 16, 16 * w},
        {"G", Imf::FLOAT, rgba + 4, 16, 16 * w},
        {"B", Imf::FLOAT, rgba + 8, 16, 16 * w},
        {"A", Imf::FLOAT, rgba + 12, 16, 16 * w},
        {SceneObjectChannel, Imf::FLOAT, bytes(scene.objectIds), 4, 4 * w},
        {SceneMaterialChannel, Imf::FLOAT, bytes(scene.materialIds), 4, 4 * w},
        {SceneCoverageChannel, Imf::FLOAT, bytes(scene.coverage), 4, 4 * w},
    };
    std::vector<std::pair<std::string, std::string>> attributes;
    const size_t count = w * size_t(scene.height);
    for (const SceneCryptomatte& c : scene.cryptomatte) {
        for (int l = 0; l < c.rankLayers; ++l) {
            for (int component = 0; component < 4; ++component) {
                // The same numbering as in MakeCryptomatte: layer 1, component 2 is plane 6, the B
                // channel of the layer ending in 01. The factor 4 in the offset below turns floats
                // into bytes.
                const size_t plane = size_t(l) * 4 + size_t(component);
                slices.push_back({c.name + RankLayerDigits(l) + "." + "RGBA"[component], Imf::FLOAT,
                                  bytes(c.planes) + plane * count * 4, 4, 4 * w});
            }
        }
        const auto declared = layerio::CryptomatteAttributes(c.name, c.names);
        attributes.insert(attributes.end(), declared.begin(), declared.end());
    }
    // The box includes its upper corner, so a width of 960 ends at 959.
    const Imath::Box2i window({0, 0}, {scene.width - 1, scene.height - 1});
    layerio::WriteExr(path, {window, window}, slices, Imf::ZIP_COMPRESSION, attributes);
}

} // namespace zarnith_host
