// Cryptomatte IDs: MurmurHash3_32 against its published test vectors, the float conversion, and
// both against the manifests and pixels of a real Blender render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "layerio/cryptomatte.h"
#include "layerio/murmur_hash3.h"
#include "support/program_support.h"

namespace program_test {
namespace {

// Follows a Cryptomatte ID through its three forms: the 32-bit hash of a name, that hash with its
// exponent clamped, and the float whose bits a pixel holds. Two tests check the hash and the clamp
// against fixed tables. The last one reads the render's attributes and planes and applies the same
// functions to the names it finds there, so it relies on both earlier steps.
const std::string BlenderRender =
    std::string(ZARNITH_TEST_FIXTURES) + "/blender/render_480x270.exr";

TEST(MurmurHash3, PublishedTestVectors) {
    const struct {
        // A std::string built with an explicit length keeps NUL bytes; from the literal alone
        // "\0\0" would become empty. Lengths 0 to 4 cover the hash's 4-byte block and its tails of
        // 1, 2 and 3 bytes.
        std::string bytes;
        uint32_t seed;
        uint32_t hash;
    } vectors[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {std::string("\xFF\xFF\xFF\xFF", 4), 0, 0x76293B50},
        {std::string("\x21\x43\x65\x87", 4), 0, 0xF55B516B},
        {std::string("\x21\x43\x65\x87", 4), 0x5082EDEE, 0x2362F9DE},
        {std::string("\x21\x43\x65", 3), 0, 0x7E4A8634},
        {std::string("\x21\x43", 2), 0, 0xA0F7B07A},
        {std::string("\x21", 1), 0, 0x72661CF4},
        {std::string("\0\0\0\0", 4), 0, 0x2362F9DE},
        {std::string("\0\0\0", 3), 0, 0x85F0B427},
        {std::string("\0\0", 2), 0, 0x30F4C306},
        {std::string("\0", 1), 0, 0x514E28B7},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"aaa", 0x9747B28C, 0x283E0130},
        {"aa", 0x9747B28C, 0x5D211726},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"abcd", 0x9747B28C, 0xF0478627},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(layerio::MurmurHash3_32(v.bytes, v.seed), v.hash)
            << "\"" << v.bytes << "\" (" << v.bytes.size() << " bytes), seed " << v.seed;
    }
}

TEST(CryptomatteIds, ExponentClampedSoThatEveryIdIsFiniteAndNormal) {
    const struct {
        // 0x7F800000 has exponent 255 and would be an infinity; with exponent 254 it is
        // 0x7F000000. 0x80000001 has exponent 0 and becomes 0x80800001: sign and mantissa stay.
        uint32_t hash;
        uint32_t bits;
    } cases[] = {
        {0x00000000, 0x00800000}, // exponent 0 (zero, subnormals) becomes 1
        {0x007FFFFF, 0x00FFFFFF}, {0x80000001, 0x80800001}, {0x7F800000, 0x7F000000}, // 255: 254
        {0xFFFFFFFF, 0xFF7FFFFF}, {0x3F800000, 0x3F800000}, // in range: as it is
        {0x002ACB7E, 0x00AACB7E},                           // "M_Ground" in the Blender render
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layerio::CryptomatteIdBits(c.hash), c.bits) << std::hex << c.hash;
        const float f = layerio::CryptomatteIdFloat(c.hash);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        EXPECT_EQ(bits, c.bits);
        // False for zero, subnormals, infinities and NaN, so this one test covers both ends of the
        // clamp.
        EXPECT_TRUE(std::isnormal(f)) << std::hex << c.hash;
    }
}

TEST(CryptomatteIds, TheBlenderRendersManifestsAndPixelsHoldTheHashesOfTheNames) {
    const ExrPlanes file = ReadExrPlanes(BlenderRender);
    int layers = 0;
    for (const auto& [attribute, value] : file.attributes) {
        // The length is tested first because size() - 5 is unsigned and would wrap around for a
        // shorter name.
        if (attribute.size() < 5 || attribute.compare(attribute.size() - 5, 5, "/name") != 0) {
            continue;
        }
        // The key lies between "cryptomatte/" (12 characters) and "/name" (5), so a name of 24
        // characters leaves 24 - 17 = 7.
        ++layers;
        // The key is the first 7 hex digits of the hash of the layer's name.
        const std::string key = attribute.substr(12, attribute.size() - 17);
        EXPECT_EQ(key, layerio::HexId(layerio::MurmurHash3_32(value)).substr(0, 7)) << value;
        const nlohmann::json manifest =
            nlohmann::json::parse(file.attributes.at("cryptomatte/" + key + "/manifest"));
        std::set<uint32_t> ids;
        for (auto it = manifest.begin(); it != manifest.end(); ++it) {
            // The manifest gives the hash (Blender writes it before clamping the exponent).
            EXPECT_EQ(it.value().get<std::string>(),
                      layerio::HexId(layerio::MurmurHash3_32(it.key())))
                << it.key();
            // Collects clamped bits, unlike the text compared above: a hash of 0x002ACB7E is found
            // in a pixel as 0x00AACB7E.
            ids.insert(layerio::CryptomatteIdBitsOfName(it.key()));
        }
        // Every ID in the pixels, at every rank, is the float of a manifest name.
        const std::string name = value;
        size_t covered = 0;
        // Three EXR layers carry two ranks each: r is an ID with its coverage in g, b an ID with
        // its coverage in a.
        for (int layer = 0; layer < 3; ++layer) {
            const std::string prefix = name + "0" + std::to_string(layer) + ".";
            for (const auto& [id, coverage] : {std::pair{"r", "g"}, std::pair{"b", "a"}}) {
                const std::vector<float>& idPlane = file.planes.at(prefix + id);
                const std::vector<float>& coveragePlane = file.planes.at(prefix + coverage);
                for (size_t i = 0; i < idPlane.size(); ++i) {
                    // Where coverage is 0 no object fills the rank, so the ID there is not
                    // checked.
                    if (coveragePlane[i] > 0.0f) {
                        uint32_t bits = 0;
                        std::memcpy(&bits, &idPlane[i], 4);
                        EXPECT_EQ(ids.count(bits), 1u) << prefix + id << " holds " << std::hex
                                                       << bits << " at sample " << std::dec << i;
                        ++covered;
                    }
                }
            }
        }
        // Counts samples over all six ranks, not pixels; without it a file of empty ranks would
        // pass.
        EXPECT_GT(covered, 50000u) << name;
    }
    // Guards against a loop that matched no attribute and so checked nothing.
    EXPECT_EQ(layers, 2);
}

} // namespace
} // namespace program_test
