// The name that a layer's Cryptomatte names give a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "layerio/channel_mapping.h"
#include "layerio/layer.h"

namespace zarnith_host {

// The name of `id` among the layer's names of `kind`, "(none)" for an ID that none names; no
// name at all when the kind's IDs did not come from Cryptomatte.
std::optional<std::string> NameOfId(const layerio::Layer& layer, layerio::AuxKind kind, int32_t id);

} // namespace zarnith_host
