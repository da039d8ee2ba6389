// ID Selection by name: the number that a layer's Cryptomatte names give an object or material.
#pragma once

#include <cstdint>
#include <string>

#include "layerio/channel_mapping.h"
#include "layerio/layer.h"

namespace zarnith_host {

// The number of `name` among the layer's names of `kind`. Throws ProgramError naming the flag and
// the file when the layer has no names of that kind or none is `name` (listing the nearest).
uint32_t NumberOfName(const layerio::Layer& layer, layerio::AuxKind kind, const std::string& name);

} // namespace zarnith_host
