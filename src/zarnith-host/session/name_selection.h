// ID Selection by name: the number that a layer's Cryptomatte names give an object or material,
// and the name of a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "layerio/channel_mapping.h"
#include "layerio/layer.h"

namespace zarnith_host {

// The number of `name` among the layer's names of `kind`. Throws ProgramError naming the flag and
// the file when the layer has no names of that kind or none is `name` (listing the nearest).
uint32_t NumberOfName(const layerio::Layer& layer, layerio::AuxKind kind, const std::string& name);

// The name of `id` among the layer's names of `kind`, "(none)" for an ID that none names; no
// name at all when the kind's IDs did not come from Cryptomatte.
std::optional<std::string> NameOfId(const layerio::Layer& layer, layerio::AuxKind kind, int32_t id);

} // namespace zarnith_host
