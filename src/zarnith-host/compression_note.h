// The one line that says a render wrote its EXR mattes with ZIP because the input's compression
// would have changed their alpha (layerio/exr_lossless.h).
#pragma once

#include <ImfCompression.h>
#include <string>
#include <vector>

#include "zarnith-host/render_options.h"

namespace zarnith_host {

// For the frames `frames` of a sequence, or for one file; `oneMatte`: one file wrote one matte
// (-o names it), else several (one per object).
std::string CompressionNote(const RenderOptions& o, Imf::Compression compression,
                            const std::vector<int>& frames, bool oneMatte);

} // namespace zarnith_host
