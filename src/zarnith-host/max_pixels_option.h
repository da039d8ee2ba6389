// --max-pixels: the most pixels a command reads in a layer, below the program's own limit
// (layerio::DefaultMaxLayerPixels); --max-bytes: the most memory a frame may hold by its
// estimate (layerio/frame_memory.h), so that a pipeline can set a memory budget.
#pragma once

#include <CLI/CLI.hpp>

#include "layerio/layer_file.h"

namespace zarnith_host {

void AddMaxPixelsOption(CLI::App* command, layerio::LayerRequest& layer);
void AddMaxBytesOption(CLI::App* command, layerio::LayerRequest& layer);

} // namespace zarnith_host
