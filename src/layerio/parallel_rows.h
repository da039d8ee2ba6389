// Splits the rows of a host-side pixel pass (format conversions before and after a frame) over
// the machine's cores. The plug-in's own work never comes here.
#pragma once

#include <cstdint>
#include <functional>

namespace layerio {

// Calls fn(firstRow, endRow) for blocks covering 0..rows, on several threads when the work is
// large enough (`pixelsPerRow` × rows) to pay for them. Returns when every block is done.
void ForEachRowBlock(int32_t rows, int32_t pixelsPerRow,
                     const std::function<void(int32_t, int32_t)>& fn);

} // namespace layerio
