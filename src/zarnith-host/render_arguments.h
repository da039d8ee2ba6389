// The one place where a render's options become the words of a `render` command line: the farm's
// task scripts and the viewer's copied command both say a render this way, so that a new flag of
// render is written down once. Parsing the words back through render's own flags gives the same
// options (tests/zarnith-host/render_arguments_test.cpp holds every flag to that).
#pragma once

#include <string>
#include <vector>

#include "zarnith-host/render_options.h"

namespace zarnith_host {

// `render INPUT -o OUTPUT` and a flag for every option that differs from render's default: the
// controls, the selection, --depth, --downsample, --png-bits, --exr-type, the layer and channel
// names, --id-source, --crypto-layer, --max-pixels, --max-bytes, --allow-lossy-ids, and --frames
// when `options.frames` is set. Not the words of how a render runs rather than what it makes (-j,
// -q, --keep-going, --plugin,
// --fail-callback): the caller adds those it needs. Paths stay as given, but for a `./` before
// one that begins with "-", which would read as a flag.
std::vector<std::string> RenderArguments(const RenderOptions& options);

// A number as the program's parser reads it back to the same double.
std::string ExactNumber(double value);

} // namespace zarnith_host
