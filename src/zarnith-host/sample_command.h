// `zarnith-host sample -o FILE.exr [--size WxH] [--no-cryptomatte]`: writes the built-in scene,
// with its Cryptomatte layers unless told not to.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/command_args.h"

namespace zarnith_host {

inline constexpr const char* DefaultSceneSize = "960x540";

int RunSample(const std::string& output, Size size, bool cryptomatte, std::ostream& out,
              std::ostream& err);

} // namespace zarnith_host
