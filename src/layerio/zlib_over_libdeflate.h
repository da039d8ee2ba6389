// Which library answers OpenEXR's whole-buffer zlib calls in a program that links layerio
// (zlib_over_libdeflate.cpp): libdeflate, unless a benchmark sets zlib to compare the two in one
// run. The program itself never changes it.
#pragma once

namespace layerio {

enum class ExrDeflate { Libdeflate, Zlib };

// Sets the library for the whole process; returns the one before. Set it while no file is being
// read or written.
ExrDeflate SetExrDeflate(ExrDeflate library);

} // namespace layerio
