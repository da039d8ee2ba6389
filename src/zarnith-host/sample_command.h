// `zarnith-host sample -o FILE.exr [--size WxH] [--no-cryptomatte]`: writes the built-in scene,
// with its Cryptomatte layers unless told not to. With `--frames A-B` and a frame field in the
// name (`-o scene.%04d.exr`), a sequence in which the scene moves from frame to frame.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "zarnith-host/command_args.h"
#include "zarnith-host/command_flags.h"
#include "zarnith-host/frame_pattern.h"

namespace zarnith_host {

inline constexpr const char* DefaultSceneSize = "960x540";

struct SampleOptions {
    std::string output;
    Size size;
    bool cryptomatte = true;
    std::optional<FrameRange> frames; // none: one file of the still scene
};

int RunSample(const SampleOptions& options, std::ostream& out, std::ostream& err);

// Declares `sample` and its flags in `program`; the command runs RunSample.
ProgramCommand AddSampleCommand(CLI::App& program);

} // namespace zarnith_host
