/*
 * Samples a world or an ID channel at the pixels a view grid shows. GridSamples first works out
 * one source index per grid column and per grid row, with -1 for none, and the samplers then
 * combine the two lists, so the position arithmetic isn't repeated for each pixel. Outputs start
 * filled with their outside value, transparent or NoId, and the samplers simply skip the -1
 * entries. Rows are handled in blocks that write separate parts of the output.
 */
#include "zarnith-host/viewer/view_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "layerio/parallel_rows.h"
#include "zarnith-host/viewer/rgba8_frame.h"

namespace zarnith_host::viewer {
namespace {

// Reads the nearest pixel for each grid position without a display transform. It serves integer
// worlds, and float worlds when no display is given.
template <typename Pixel>
void SampleRows(const refhost::Image& world, const std::vector<int32_t>& columns,
                const std::vector<int32_t>& rows, std::vector<unsigned char>& out) {
    const int32_t width = int32_t(columns.size());
    layerio::ForEachRowBlock(int32_t(rows.size()), width, [&](int32_t first, int32_t end) {
        for (int32_t j = first; j < end; ++j) {
            if (rows[size_t(j)] < 0) {
                continue; // left transparent
            }
            const Pixel* in = world.pixels<Pixel>(rows[size_t(j)]);
            unsigned char* o = out.data() + size_t(j) * size_t(width) * 4;
            for (int32_t i = 0; i < width; ++i) {
                const int32_t x = columns[size_t(i)];
                if (x < 0) {
                    continue;
                }
                o[4 * i + 0] = ComponentByte(in[x].red);
                o[4 * i + 1] = ComponentByte(in[x].green);
                o[4 * i + 2] = ComponentByte(in[x].blue);
                o[4 * i + 3] = ComponentByte(in[x].alpha);
            }
        }
    });
}

// A float world through a display transform: each grid row's samples gathered (the layer's run
// of columns), then encoded as one row.
void SampleDisplayRows(const refhost::Image& world, const std::vector<int32_t>& columns,
                       const std::vector<int32_t>& rows, const DisplayTransform& display,
                       std::vector<unsigned char>& out) {
    const int32_t width = int32_t(columns.size());
    // Finds the run [i0, i1) of columns inside the layer. With a positive step the positions only
    // increase, so the columns that hit the layer lie together: for -1, -1, 0, 1, -1 the run is 2
    // to 4.
    int32_t i0 = 0;
    while (i0 < width && columns[size_t(i0)] < 0) {
        ++i0;
    }
    int32_t i1 = i0;
    while (i1 < width && columns[size_t(i1)] >= 0) {
        ++i1;
    }
    // No column touches the layer, so the output stays transparent and encodeRow isn't given an
    // empty row.
    if (i0 == i1) {
        return;
    }
    layerio::ForEachRowBlock(int32_t(rows.size()), width, [&](int32_t first, int32_t end) {
        // Made inside the block, so blocks don't share this scratch row; its rows reuse it.
        std::vector<PixelF32> gathered(size_t(i1 - i0));
        for (int32_t j = first; j < end; ++j) {
            if (rows[size_t(j)] < 0) {
                continue; // left transparent
            }
            const PixelF32* in = world.pixels<PixelF32>(rows[size_t(j)]);
            for (int32_t i = i0; i < i1; ++i) {
                gathered[size_t(i - i0)] = in[columns[size_t(i)]];
            }
            // Writes from column i0 on, leaving the pixels on both sides of the run at zero.
            display.encodeRow(gathered.data(), i1 - i0,
                              out.data() + (size_t(j) * size_t(width) + size_t(i0)) * 4);
        }
    });
}

} // namespace

std::vector<int32_t> GridSamples(double origin, double step, int32_t count, int32_t layerSize,
                                 double scale, int32_t worldSize) {
    std::vector<int32_t> at(size_t(std::max(count, 0)), -1);
    for (int32_t i = 0; i < count; ++i) {
        // Half a step is added to sample at the grid pixel's centre. With origin 10 and step 0.5,
        // i = 3 gives 11.75, hence layer pixel 11; at scale 0.5 that is world pixel 5.
        const double layer = std::floor(origin + (i + 0.5) * step);
        // A scaled world may be rounded down in size: pixel 100 of a layer 101 wide at scale 0.5
        // maps to 50, which a world 50 wide must take as 49.
        const double world = std::min(std::floor(layer * scale), double(worldSize) - 1.0);
        // Tested as doubles before the cast, so NaN and out-of-range positions keep -1. An empty
        // world gives -1 here too, because the clamp above yields a negative index.
        if (layer >= 0.0 && layer < double(layerSize) && world >= 0.0) {
            at[size_t(i)] = int32_t(world);
        }
    }
    return at;
}

std::vector<unsigned char> SampleRgba8(const refhost::Image& world, HostRational factor,
                                       int32_t layerWidth, int32_t layerHeight,
                                       const ViewGrid& grid, const DisplayTransform* display) {
    // The grid's sides must not be negative, as size_t would make huge counts of them.
    std::vector<unsigned char> out(size_t(grid.width) * size_t(grid.height) * 4, 0);
    if (world.empty()) {
        return out;
    }
    const double scale = double(factor.num) / double(factor.den);
    const auto columns =
        GridSamples(grid.x, grid.step, grid.width, layerWidth, scale, world.width());
    const auto rows =
        GridSamples(grid.y, grid.step, grid.height, layerHeight, scale, world.height());
    switch (world.depth()) {
    case 8:
        SampleRows<Pixel8>(world, columns, rows, out);
        break;
    case 16:
        SampleRows<Pixel16>(world, columns, rows, out);
        break;
    default:
        if (display != nullptr) {
            SampleDisplayRows(world, columns, rows, *display, out);
        } else {
            SampleRows<PixelF32>(world, columns, rows, out);
        }
        break;
    }
    return out;
}

std::vector<uint32_t> SampleIds(const refhost::Channel* ids, const ViewGrid& grid) {
    std::vector<uint32_t> out(size_t(grid.width) * size_t(grid.height), NoId);
    if (ids == nullptr) {
        return out;
    }
    // The channel's own size serves as both layer and world size at scale 1, so an index is a
    // layer pixel.
    const auto columns = GridSamples(grid.x, grid.step, grid.width, ids->width, 1.0, ids->width);
    const auto rows = GridSamples(grid.y, grid.step, grid.height, ids->height, 1.0, ids->height);
    layerio::ForEachRowBlock(grid.height, grid.width, [&](int32_t first, int32_t end) {
        for (int32_t j = first; j < end; ++j) {
            if (rows[size_t(j)] < 0) {
                continue;
            }
            uint32_t* o = out.data() + size_t(j) * size_t(grid.width);
            for (int32_t i = 0; i < grid.width; ++i) {
                if (columns[size_t(i)] >= 0) {
                    const double v = refhost::GetSample(*ids, columns[size_t(i)], rows[size_t(j)]);
                    // Negative values, NaN and values from NoId upwards become 0. This keeps the
                    // cast defined and leaves NoId to mean only that nothing was sampled.
                    o[i] = v >= 0.0 && v < double(NoId) ? uint32_t(v) : 0u;
                }
            }
        }
    });
    return out;
}

} // namespace zarnith_host::viewer
