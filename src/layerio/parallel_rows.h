// Splits the rows of a host-side pixel pass (format conversions before and after a frame, the
// chunk check) over the machine's cores. The plug-in's own work never comes here.
#pragma once

#include <cstdint>
#include <functional>

namespace layerio {

// Starts the program's worker threads, one a core, once per process: OpenEXR's global thread
// pool, which the library's reading and writing use too, so that frames rendered at once share
// the cores instead of each starting threads of its own.
void StartWorkerThreads();
// How many worker threads there are once started: the machine's cores, at least 1.
int WorkerThreads();

// Calls fn(firstRow, endRow) for blocks covering 0..rows, the first on the calling thread and the
// others on the worker threads when the work is large enough (`pixelsPerRow` × rows) to pay for
// them. Returns when every block is done; an exception from a block is thrown again here (the
// first one, once every block has ended). A call from inside a block runs on its thread alone.
void ForEachRowBlock(int32_t rows, int32_t pixelsPerRow,
                     const std::function<void(int32_t, int32_t)>& fn);

} // namespace layerio
