// The render command's farm flags (--farm and what goes with it).
#pragma once

#include <CLI/CLI.hpp>

#include "zarnith-host/render_farm/farm_options.h"

namespace zarnith_host::farm {

void AddFarmFlags(CLI::App* render, FarmOptions& options);

// Help text for the render command's footer.
std::string FarmHelp();

} // namespace zarnith_host::farm
