// `zarnith-host sample -o FILE.exr [--size WxH]`: writes the built-in scene.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/command_args.h"

namespace zarnith_host {

inline constexpr const char* DefaultSceneSize = "960x540";

int RunSample(const std::string& output, Size size, std::ostream& out, std::ostream& err);

} // namespace zarnith_host
