/*
 * Binds --max-pixels to the request's own field, so the request must outlive parsing; a value
 * below 1 or above the default limit is refused while the command line is parsed.
 */
#include "zarnith-host/max_pixels_option.h"

namespace zarnith_host {

void AddMaxPixelsOption(CLI::App* command, layerio::LayerRequest& layer) {
    command
        ->add_option("--max-pixels", layer.maxPixels,
                     "refuse a layer of more pixels than this (at most the default, 2^28; a "
                     "layer costs up to about 40 bytes a pixel)")
        ->check(CLI::Range(int64_t(1), layerio::DefaultMaxLayerPixels))
        ->capture_default_str();
}

} // namespace zarnith_host
