// `zarnith-host sample -o FILE.exr [--size WxH] [--no-cryptomatte]`: writes the built-in scene,
// with its Cryptomatte layers unless told not to.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/command_args.h"
#include "zarnith-host/command_flags.h"

namespace zarnith_host {

inline constexpr const char* DefaultSceneSize = "960x540";

int RunSample(const std::string& output, Size size, bool cryptomatte, std::ostream& out,
              std::ostream& err);

// Declares `sample` and its flags in `program`; the command runs RunSample.
ProgramCommand AddSampleCommand(CLI::App& program);

} // namespace zarnith_host
