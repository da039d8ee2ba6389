/*
 * Forces the exponent of a name's hash into the range of normal floats, and gives the result as
 * bits, float or hex text.
 */
#include "layerio/cryptomatte_id.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "layerio/murmur_hash3.h"

namespace layerio {

uint32_t CryptomatteIdBits(uint32_t hash) {
    // Sign and mantissa are kept: hash 00000000 becomes 00800000, and ffffffff becomes ff7fffff.
    const uint32_t exponent = std::clamp((hash >> 23) & 0xFFu, 1u, 254u);
    return (hash & 0x807FFFFFu) | exponent << 23;
}

float CryptomatteIdFloat(uint32_t hash) {
    const uint32_t bits = CryptomatteIdBits(hash);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t CryptomatteIdBitsOfName(std::string_view name) {
    return CryptomatteIdBits(MurmurHash3_32(name));
}

std::string HexId(uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

} // namespace layerio
