// MurmurHash3, the 32-bit variant for x86 (Austin Appleby's public-domain hash): the hash that
// Cryptomatte computes of every object and material name.
#pragma once

#include <cstdint>
#include <string_view>

namespace layerio {

uint32_t MurmurHash3_32(std::string_view bytes, uint32_t seed = 0);

} // namespace layerio
