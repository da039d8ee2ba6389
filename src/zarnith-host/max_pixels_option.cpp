/*
 * Binds two size limits straight to fields of the caller's LayerRequest, which CLI11 fills during
 * the parse, so that request must outlive it.
 */
#include "zarnith-host/max_pixels_option.h"

#include <limits>

#include "layerio/frame_memory.h"

namespace zarnith_host {

void AddMaxPixelsOption(CLI::App* command, layerio::LayerRequest& layer) {
    command
        ->add_option("--max-pixels", layer.maxPixels,
                     "refuse a layer of more pixels than this (at most the default, 2^28; "
                     "--max-bytes limits its memory)")
        ->check(CLI::Range(int64_t(1), layerio::DefaultMaxLayerPixels))
        ->capture_default_str();
}

void AddMaxBytesOption(CLI::App* command, layerio::LayerRequest& layer) {
    command
        ->add_option("--max-bytes", layer.maxBytes,
                     "refuse a frame that would hold more memory than this, counted from its "
                     "file's channels before it is read (bytes, or with K, M, G: powers of 1024; "
                     "default half the available memory, now " +
                         layerio::BytesText(layerio::DefaultMaxFrameBytes()) +
                         "); the default -j and the viewer's kept frames fit within it too")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(int64_t(1), std::numeric_limits<int64_t>::max()));
}

} // namespace zarnith_host
