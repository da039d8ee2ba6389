// --max-pixels: the most pixels a command reads in a layer, so that a pipeline can set a memory
// budget below the program's own limit (layerio::DefaultMaxLayerPixels, whose header gives the
// bytes a pixel costs).
#pragma once

#include <CLI/CLI.hpp>

#include "layerio/layer_file.h"

namespace zarnith_host {

void AddMaxPixelsOption(CLI::App* command, layerio::LayerRequest& layer);

} // namespace zarnith_host
