// Cryptomatte IDs: a name's 32-bit hash stored as the bits of a float whose exponent is kept away
// from 0 and 255, so that no ID is a denormal, an infinity or a NaN.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace layerio {

// The bits of the float that stands for `hash` in a Cryptomatte image.
uint32_t CryptomatteIdBits(uint32_t hash);
float CryptomatteIdFloat(uint32_t hash);
// The bits of the ID of a name: CryptomatteIdBits(MurmurHash3_32(name)).
uint32_t CryptomatteIdBitsOfName(std::string_view name);
// Eight lower-case hexadecimal digits, as manifests write IDs.
std::string HexId(uint32_t bits);

} // namespace layerio
