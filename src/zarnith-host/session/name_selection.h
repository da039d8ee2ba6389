// The name that a layer's Cryptomatte names give a number: the number's own name where the IDs
// came from Cryptomatte, the name of a pass ID where a Cryptomatte layer names the ID pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "layerio/channel_mapping.h"
#include "layerio/layer.h"

namespace zarnith_host {

// The name of `id` among the layer's names of `kind`: "(none)" for an ID that none names (ID 0,
// no object, and an ID that no pixel has, among them), and "" for an ID of a pass that has pixels
// but no Cryptomatte name covering most of them (or whose Cryptomatte layer could not be read); no
// name at all where nothing names the kind's IDs.
std::optional<std::string> NameOfId(const layerio::Layer& layer, layerio::AuxKind kind, int32_t id);

} // namespace zarnith_host
