/*
 * Hashes a byte string to 32 bits. Whole 4-byte blocks are mixed into a running state, then the 1
 * to 3 bytes left over, then the length, before the last steps scramble the result. The arithmetic
 * relies on uint32_t wrapping.
 */
#include "layerio/murmur_hash3.h"

namespace layerio {
namespace {

// r must be 1 to 31, since a shift by 32 is undefined.
constexpr uint32_t RotateLeft(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

constexpr uint32_t C1 = 0xcc9e2d51;
constexpr uint32_t C2 = 0x1b873593;

constexpr uint32_t MixBlock(uint32_t k) {
    k *= C1;
    k = RotateLeft(k, 15);
    return k * C2;
}

} // namespace

uint32_t MurmurHash3_32(std::string_view bytes, uint32_t seed) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t length = bytes.size();
    const size_t blocks = length / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        // Blocks are read little-endian, whatever the machine.
        const unsigned char* b = data + 4 * i;
        const uint32_t k =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        h ^= MixBlock(k);
        h = RotateLeft(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const unsigned char* tail = data + 4 * blocks;
    uint32_t k = 0;
    // For 7 bytes, blocks is 1 and the tail is bytes 4 to 6, gathered last byte first by falling
    // through.
    switch (length & 3) {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= uint32_t(tail[0]);
        h ^= MixBlock(k);
        break;
    default:
        break;
    }
    // Tells apart inputs whose tails differ only by zero bytes, which give the same k.
    h ^= uint32_t(length);
    // The finaliser: every input bit reaches every output bit.
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

} // namespace layerio
