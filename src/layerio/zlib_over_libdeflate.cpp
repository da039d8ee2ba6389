// The whole-buffer zlib calls of the OpenEXR library (ZIP and ZIPS chunks: compress, compress2,
// uncompress), answered by libdeflate in every program that links layerio.
//
// OpenEXR 3.1 compresses and decompresses each chunk with one zlib call over the whole buffer.
// libdeflate does the same work at two to three times zlib's speed, which on a 1920 x 1080
// render with ID and Cryptomatte channels is a third of the processor time (the newer OpenEXR
// releases use libdeflate themselves). A program's own definitions of these functions come
// before the shared zlib's in the dynamic linker's lookup, so the library reaches these; other
// zlib users (libpng) use the streaming calls, which stay zlib's.
//
// The results are zlib's contract: Z_OK with the lengths set, Z_BUF_ERROR when the output does
// not fit, Z_DATA_ERROR for a damaged stream. Compressed streams are standard zlib streams (any
// reader decodes them), though not byte for byte zlib's. Where libdeflate's output would not fit
// the caller's buffer (data that does not compress), zlib's own compress2 is called instead.
// SetExrDeflate hands every call to zlib's own functions, for a benchmark to compare the two.
#include "layerio/zlib_over_libdeflate.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>

namespace {

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

constexpr int MaxZlibLevel = 9;
constexpr int DefaultZlibLevel = 6; // zlib's Z_DEFAULT_COMPRESSION

// One of each a thread (the library's pool threads live as long as the program).
libdeflate_decompressor* ThreadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(
        libdeflate_alloc_decompressor());
    return d.get();
}

libdeflate_compressor* ThreadCompressor(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> byLevel[MaxZlibLevel + 1];
    auto& c = byLevel[level];
    if (!c) {
        c.reset(libdeflate_alloc_compressor(level));
    }
    return c.get();
}

std::atomic<bool> gZlib{false}; // SetExrDeflate(ExrDeflate::Zlib)

// The shared zlib's own function `name`, or null.
template <typename Function> Function ZlibFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Compress2 = int (*)(Bytef*, uLongf*, const Bytef*, uLong, int);
using Uncompress2 = int (*)(Bytef*, uLongf*, const Bytef*, uLong*);

int ZlibCompress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level) {
    static const auto zlib = ZlibFunction<Compress2>("compress2");
    return zlib != nullptr ? zlib(dest, destLen, source, sourceLen, level) : Z_BUF_ERROR;
}

int ZlibUncompress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong* sourceLen) {
    static const auto zlib = ZlibFunction<Uncompress2>("uncompress2");
    return zlib != nullptr ? zlib(dest, destLen, source, sourceLen) : Z_DATA_ERROR;
}

} // namespace

namespace layerio {

ExrDeflate SetExrDeflate(ExrDeflate library) {
    return gZlib.exchange(library == ExrDeflate::Zlib) ? ExrDeflate::Zlib : ExrDeflate::Libdeflate;
}

} // namespace layerio

extern "C" {

int uncompress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong* sourceLen) {
    if (gZlib.load(std::memory_order_relaxed)) {
        return ZlibUncompress2(dest, destLen, source, sourceLen);
    }
    libdeflate_decompressor* d = ThreadDecompressor();
    if (d == nullptr) {
        return Z_MEM_ERROR;
    }
    size_t in = 0;
    size_t out = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress_ex(d, source, *sourceLen, dest, *destLen, &in, &out);
    if (r == LIBDEFLATE_SUCCESS) {
        *sourceLen = uLong(in);
        *destLen = uLongf(out);
        return Z_OK;
    }
    return r == LIBDEFLATE_INSUFFICIENT_SPACE ? Z_BUF_ERROR : Z_DATA_ERROR;
}

int uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    uLong consumed = sourceLen;
    return uncompress2(dest, destLen, source, &consumed);
}

int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level) {
    if (level == Z_DEFAULT_COMPRESSION) {
        level = DefaultZlibLevel;
    }
    if (level < 0 || level > MaxZlibLevel) {
        return Z_STREAM_ERROR;
    }
    if (gZlib.load(std::memory_order_relaxed)) {
        return ZlibCompress2(dest, destLen, source, sourceLen, level);
    }
    libdeflate_compressor* c = ThreadCompressor(level);
    if (c == nullptr) {
        return Z_MEM_ERROR;
    }
    const size_t written = libdeflate_zlib_compress(c, source, sourceLen, dest, *destLen);
    if (written == 0) {
        return ZlibCompress2(dest, destLen, source, sourceLen, level);
    }
    *destLen = uLongf(written);
    return Z_OK;
}

int compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    return compress2(dest, destLen, source, sourceLen, Z_DEFAULT_COMPRESSION);
}

} // extern "C"
