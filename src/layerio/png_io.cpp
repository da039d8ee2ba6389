/*
 * Converts between the host's images and PNG files through libpng, at 8 or 16 bits per component.
 * Writing packs the whole image into one RGBA buffer first, then encodes it into a temporary file
 * that takes the target's place at the very end. Reading decodes the file into a raw byte buffer,
 * then widens the components to 16-bit integers. The encode and decode steps return false when
 * libpng fails, with its message left in a per-thread buffer, and the public functions turn that
 * into a FileError with the path in front.
 */
#include "layerio/png_io.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "layerio/atomic_file.h"
#include "layerio/file_error.h"
#include "layerio/output_stream.h"

namespace layerio {
namespace {

// libpng reports errors by longjmp. The functions that call it keep only trivially destructible
// locals, and the message is parked here for the C++ side.
thread_local char tPngMessage[256];

// The text is copied before the jump, cut to 255 bytes if longer. libpng requires that an error
// handler does not return, so control leaves through the jump buffer armed in EncodePng or
// DecodePng.
void OnPngError(png_structp png, png_const_charp message) {
    std::snprintf(tPngMessage, sizeof tPngMessage, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

// Replaces libpng's default handler, which prints to stderr; a warning neither stops the work nor
// reaches the caller.
void OnPngWarning(png_structp, png_const_charp) {}

// libpng writes through our stream; a failure stops it (the stream keeps the reason).
void OnPngWrite(png_structp png, png_bytep data, size_t size) {
    // png_error does not return: it goes through OnPngError to the cleanup branch of EncodePng, so
    // no more rows are encoded after a failed write.
    if (!static_cast<OutputStream*>(png_get_io_ptr(png))->write(data, size)) {
        png_error(png, "write failed");
    }
}

void OnPngFlush(png_structp png) {
    if (!static_cast<OutputStream*>(png_get_io_ptr(png))->flush()) {
        png_error(png, "write failed");
    }
}

// Writes prepared rows (RGBA, big-endian at 16 bits); false with tPngMessage set on failure.
bool EncodePng(OutputStream& file, uint32_t width, uint32_t height, int bits,
               unsigned char* const* rows) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(tPngMessage, sizeof tPngMessage, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when first called and nonzero when OnPngError jumps back, so this branch is
    // the cleanup both for a failed info struct and for a libpng error in the calls below.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    // libpng takes a non-const row array but only reads it when writing; the cast changes no data.
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// One component of the world, scaled to 0..max and rounded.
template <typename T> uint32_t Scale(T v, uint32_t max);
template <> uint32_t Scale<uint8_t>(uint8_t v, uint32_t max) {
    // Adding half the divisor before the integer division rounds to nearest instead of down.
    return (uint32_t(v) * max + WorldMax8 / 2) / WorldMax8;
}
template <> uint32_t Scale<uint16_t>(uint16_t v, uint32_t max) {
    // Values above WorldMax16 count as full, so the result never exceeds max.
    const uint32_t clamped = std::min<uint32_t>(v, WorldMax16);
    return (clamped * max + WorldMax16 / 2) / WorldMax16;
}
template <> uint32_t Scale<float>(float v, uint32_t max) {
    // Written as a negated comparison so that NaN, for which every comparison is false, gives 0
    // along with zero and negative values.
    if (!(v > 0.0f)) {
        return 0;
    }
    // Clamping before the conversion keeps infinity and values above 1 in range; converting an
    // out-of-range float to an integer is undefined. With max 255, 0.5 gives 127.5 + 0.5 = 128.
    return uint32_t(std::min(v, 1.0f) * float(max) + 0.5f);
}

// Reorders a row to R, G, B, A and writes 4 bytes per pixel, or 8 at 16 bits with the high byte
// first as PNG stores it: 0x1234 becomes 12 34.
template <typename Pixel>
void PackRow(const Pixel* in, int32_t width, int bits, unsigned char* out) {
    const uint32_t max = bits == 16 ? 65535u : 255u;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t rgba[4] = {Scale(in[x].red, max), Scale(in[x].green, max),
                                  Scale(in[x].blue, max), Scale(in[x].alpha, max)};
        for (int c = 0; c < 4; ++c) {
            if (bits == 16) {
                *out++ = uint8_t(rgba[c] >> 8);
            }
            *out++ = uint8_t(rgba[c]);
        }
    }
}

// The byte buffer belongs to the caller because a longjmp past a local vector would skip its
// destructor.
bool DecodePng(std::FILE* file, PngPixels& out, std::vector<unsigned char>& bytes) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(tPngMessage, sizeof tPngMessage, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Asked before the transformations below are applied, since afterwards the format always has
    // an alpha channel.
    out.storesAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                      png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Together these three turn palette, grey and low-bit files into RGBA at 8 or 16 bits. The
    // filler is added only where there is no alpha yet, and 0xFFFF is opaque at either depth.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    // From here on the getters describe the transformed rows, so the bit depth and row size below
    // match what png_read_row delivers.
    png_read_update_info(png, info);
    out.width = int32_t(png_get_image_width(png, info));
    out.height = int32_t(png_get_image_height(png, info));
    out.bits = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    bytes.resize(rowBytes * size_t(out.height));
    for (int32_t y = 0; y < out.height; ++y) {
        png_read_row(png, bytes.data() + size_t(y) * rowBytes, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

void WritePng(const std::string& path, const refhost::Image& image, int bits) {
    if (bits != 8 && bits != 16) {
        throw FileError(path + ": PNG files hold 8 or 16 bits per component, not " +
                        std::to_string(bits));
    }
    const int32_t width = image.width();
    const int32_t height = image.height();
    if (width <= 0 || height <= 0) {
        throw FileError(path + ": the image to write is empty");
    }
    // Widened to size_t before multiplying; 1920 pixels at 16 bits take 1920 × 4 × 2 = 15360
    // bytes.
    const size_t rowBytes = size_t(width) * 4 * size_t(bits / 8);
    std::vector<unsigned char> bytes(rowBytes * size_t(height));
    std::vector<unsigned char*> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        unsigned char* out = bytes.data() + size_t(y) * rowBytes;
        rows[size_t(y)] = out;
        switch (image.depth()) {
        case 32:
            PackRow(image.pixels<PixelF32>(y), width, bits, out);
            break;
        case 16:
            PackRow(image.pixels<Pixel16>(y), width, bits, out);
            break;
        // A depth other than 32 or 16 is read as 8-bit pixels.
        default:
            PackRow(image.pixels<Pixel8>(y), width, bits, out);
            break;
        }
    }

    // Declared before the stream, so that on an exception the stream is destroyed first, then the
    // file it writes to.
    AtomicFile file(path);
    OutputStream stream(file.tempPath(), path);
    const bool encoded =
        !stream.failed() && EncodePng(stream, uint32_t(width), uint32_t(height), bits, rows.data());
    // Only libpng's own errors are thrown here. When the stream failed, tPngMessage holds just the
    // general "write failed", or text from an earlier call if encoding never began, so that case
    // goes on to finish().
    if (!encoded && !stream.failed()) {
        throw FileError(path + ": cannot write PNG: " + tPngMessage);
    }
    stream.finish();
    file.commit();
}

PngPixels ReadPng(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        throw FileError(path + ": cannot open: " + std::strerror(errno));
    }
    unsigned char signature[8] = {};
    // A file shorter than 8 bytes fails here too, before libpng is involved.
    if (std::fread(signature, 1, 8, f.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        throw FileError(path + ": not a PNG file");
    }
    // libpng checks the signature itself, so it must start from the first byte again.
    std::rewind(f.get());
    PngPixels out;
    std::vector<unsigned char> bytes;
    if (!DecodePng(f.get(), out, bytes)) {
        throw FileError(path + ": cannot read PNG: " + tPngMessage);
    }
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    const int step = out.bits == 16 ? 2 : 1;
    for (size_t i = 0; i < out.rgba.size(); ++i) {
        // Rows are packed without padding, so one running index covers the image. At 16 bits the
        // bytes 12 34 join to 0x1234; 8-bit values stay 0..255 and are not scaled up.
        out.rgba[i] = step == 2 ? uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
    }
    return out;
}

} // namespace layerio
