// The host's fill and copy on buffers large enough to be shared out over threads and written with
// non-temporal stores, against the same operation done pixel by pixel: every byte the same, and
// nothing outside the rectangle touched (row padding included). The streaming threshold is set low,
// so that the streaming path runs whatever the machine's cache size, also from every start
// alignment of a 16-byte block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "refhost/image.h"
#include "refhost/memory_blocks.h"
#include "refhost/world_ops.h"

namespace {

// Sets the streaming threshold for the life of the scope.
class StreamingThreshold {
public:
    explicit StreamingThreshold(size_t bytes)
        : previous_(refhost::SetStreamingThresholdBytes(bytes)) {}
    ~StreamingThreshold() { refhost::SetStreamingThresholdBytes(previous_); }
    StreamingThreshold(const StreamingThreshold&) = delete;
    StreamingThreshold& operator=(const StreamingThreshold&) = delete;

private:
    size_t previous_;
};

// The large buffers: a few MiB, so that a pass is shared out over threads, and streamed beyond
// this threshold.
constexpr size_t LargeBufferBytes = size_t(3) << 20;
constexpr size_t LowThreshold = size_t(256) << 10;

// Enough rows of `width` pixels that the buffer holds LargeBufferBytes.
int32_t LargeBufferRows(int32_t width, int32_t depth) {
    const size_t rowBytes = size_t(width) * size_t(refhost::BytesPerPixel(depth));
    return int32_t(LargeBufferBytes / rowBytes + 3);
}

// Every byte of the buffer, padding included, from a fast generator (xorshift).
void Noise(refhost::Image& image, uint64_t seed) {
    const size_t bytes = size_t(image.world()->rowBytes) * size_t(image.height());
    uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(image.row(0) + i, &x, 8);
    }
}

std::vector<unsigned char> Bytes(const refhost::Image& image) {
    const unsigned char* p = image.row(0);
    return {p, p + size_t(image.world()->rowBytes) * size_t(image.height())};
}

struct BlockCase {
    const char* name;
    int32_t depth;
    int32_t extraRowBytes; // padding after each row (odd amounts misalign the rows)
    HostRect rect;         // clipped to the buffer; right/bottom -1 for the buffer's edge
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class WorldOpsTest : public ::testing::TestWithParam<BlockCase> {
protected:
    StreamingThreshold low_{LowThreshold};
};

HostRect Resolve(HostRect r, const refhost::Image& image) {
    if (r.right < 0) {
        r.right = image.width() + 1 + r.right;
    }
    if (r.bottom < 0) {
        r.bottom = image.height() + 1 + r.bottom;
    }
    return r;
}

TEST_P(WorldOpsTest, FillMatchesPixelByPixel) {
    const BlockCase& c = GetParam();
    const int32_t width = 1021;
    refhost::Image image(width, LargeBufferRows(width, c.depth), c.depth, c.extraRowBytes);
    Noise(image, 1);
    const HostRect rect = Resolve(c.rect, image);
    const int32_t bpp = refhost::BytesPerPixel(c.depth);
    const Pixel8 colours[2] = {{10, 200, 30, 255}, {0, 0, 0, 0}};
    for (const Pixel8* colour : {&colours[0], static_cast<const Pixel8*>(nullptr)}) {
        // One pixel filled on its own: the bytes every pixel of the rectangle gets.
        refhost::Image one(1, 1, c.depth);
        ASSERT_EQ(refhost::FillWorld(*one.world(), colour, {0, 0, 1, 1}), ErrNone);
        std::vector<unsigned char> expected = Bytes(image);
        const int64_t rowBytes = image.world()->rowBytes;
        for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, image.height()); ++y) {
            for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, width); ++x) {
                std::memcpy(expected.data() + y * rowBytes + x * bpp, one.row(0), size_t(bpp));
            }
        }
        ASSERT_EQ(refhost::FillWorld(*image.world(), colour, rect), ErrNone);
        EXPECT_TRUE(Bytes(image) == expected) << (colour ? "colour" : "transparent black");
    }
}

TEST_P(WorldOpsTest, CopyMatchesRowByRow) {
    const BlockCase& c = GetParam();
    const int32_t width = 1021;
    const int32_t height = LargeBufferRows(width, c.depth);
    refhost::Image src(width, height, c.depth, c.extraRowBytes);
    refhost::Image dst(width, height, c.depth, c.extraRowBytes);
    Noise(src, 2);
    Noise(dst, 3);
    const HostRect from = Resolve(c.rect, src);
    // The same rectangle one pixel right and one down: the last column and row fall outside.
    const HostRect to{from.left + 1, from.top + 1, from.right + 1, from.bottom + 1};
    const int32_t bpp = refhost::BytesPerPixel(c.depth);
    std::vector<unsigned char> expected = Bytes(dst);
    const int64_t rowBytes = dst.world()->rowBytes;
    for (int32_t j = 0; j < from.bottom - from.top; ++j) {
        for (int32_t i = 0; i < from.right - from.left; ++i) {
            const int64_t sx = from.left + i, sy = from.top + j, dx = to.left + i, dy = to.top + j;
            if (sx >= 0 && sx < width && sy >= 0 && sy < height && dx >= 0 && dx < width &&
                dy >= 0 && dy < height) {
                std::memcpy(expected.data() + dy * rowBytes + dx * bpp,
                            src.row(int32_t(sy)) + sx * bpp, size_t(bpp));
            }
        }
    }
    ASSERT_EQ(refhost::CopyWorld(*src.world(), *dst.world(), from, to), ErrNone);
    EXPECT_TRUE(Bytes(dst) == expected);
}

// Rows padded to 64 bytes: whole buffers are one block; odd padding misaligns every row.
INSTANTIATE_TEST_SUITE_P(
    LargeBuffers, WorldOpsTest,
    ::testing::Values(BlockCase{"depth8_whole", 8, 0, {0, 0, -1, -1}},
                      BlockCase{"depth16_whole", 16, 0, {0, 0, -1, -1}},
                      BlockCase{"depth32_whole", 32, 0, {0, 0, -1, -1}},
                      BlockCase{"depth8_padded_part", 8, 3, {-5, 7, 1000, -1}},
                      BlockCase{"depth16_padded_part", 16, 5, {1, -2, -1, 3000}},
                      BlockCase{"depth32_padded_part", 32, 12, {3, 1, 517, -1}}),
    [](const ::testing::TestParamInfo<BlockCase>& p) { return std::string(p.param.name); });

// A world whose first pixel starts `alignment` bytes past a 64-byte boundary, inside storage that
// leaves room before and after it; every byte of the storage is noise to begin with.
struct PlacedWorld {
    PlacedWorld(int32_t width, int32_t height, int32_t depth, int32_t extraRowBytes,
                size_t alignment, uint64_t seed)
        : storage(Guard + alignment +
                  size_t(width) * size_t(refhost::BytesPerPixel(depth)) * size_t(height) +
                  size_t(extraRowBytes) * size_t(height) + 2 * Guard) {
        uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
        for (unsigned char& b : storage) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<unsigned char>(x >> 24);
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(storage.data()) + Guard;
        unsigned char* first = storage.data() + (Guard - start % Guard) + alignment;
        world.data = first;
        world.rowBytes = width * refhost::BytesPerPixel(depth) + extraRowBytes;
        world.width = width;
        world.height = height;
        world.pixelFormat = uint32_t(refhost::PixelFormatForDepth(depth));
    }
    unsigned char* at(int32_t x, int32_t y, int32_t bpp) {
        return static_cast<unsigned char*>(world.data) + ptrdiff_t(y) * world.rowBytes + x * bpp;
    }
    size_t offsetOf(const unsigned char* p) const { return size_t(p - storage.data()); }

    static constexpr size_t Guard = 64;
    std::vector<unsigned char> storage;
    EffectWorld world{};
};

struct AlignmentCase {
    const char* name;
    int32_t depth;
    int32_t width;
    int32_t height;
    int32_t extraRowBytes; // non-zero: the rows are not one block, each is streamed on its own
};

const AlignmentCase kAlignmentCases[] = {
    {"depth8_one_block_of_rows", 8, 37, 3, 0},       // 444 bytes, rows of 148
    {"depth8_smallest_streamed_block", 8, 16, 1, 0}, // 64 bytes
    {"depth8_below_the_smallest", 8, 15, 1, 0},      // 60 bytes: plain stores
    {"depth16_padded_rows", 16, 9, 4, 3},            // rows of 72 bytes, 3 of padding
    {"depth32_one_block_of_rows", 32, 5, 2, 0},      // 160 bytes
    {"depth32_padded_rows", 32, 7, 3, 5},            // rows of 112 bytes, 5 of padding
};

// With every block of 64 bytes or more streamed, fill and copy write exactly their pixels from
// each start alignment 0 to 15 (and copy from each source alignment too): the unaligned head
// before the first 16-byte block, the blocks, and the tail.
TEST(WorldOpsAlignment, StreamingFillAndCopyFromEveryStartAlignment) {
    const StreamingThreshold low(0);
    const Pixel8 colour = {10, 200, 30, 255};
    for (const AlignmentCase& c : kAlignmentCases) {
        SCOPED_TRACE(c.name);
        const int32_t bpp = refhost::BytesPerPixel(c.depth);
        refhost::Image one(1, 1, c.depth);
        ASSERT_EQ(refhost::FillWorld(*one.world(), &colour, {0, 0, 1, 1}), ErrNone);
        for (size_t alignment = 0; alignment < 16; ++alignment) {
            SCOPED_TRACE(alignment);
            PlacedWorld filled(c.width, c.height, c.depth, c.extraRowBytes, alignment, 1);
            std::vector<unsigned char> expected = filled.storage;
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    std::memcpy(expected.data() + filled.offsetOf(filled.at(x, y, bpp)), one.row(0),
                                size_t(bpp));
                }
            }
            ASSERT_EQ(refhost::FillWorld(filled.world, &colour, {0, 0, c.width, c.height}),
                      ErrNone);
            EXPECT_TRUE(filled.storage == expected) << "fill";

            for (const size_t sourceAlignment : {alignment, (alignment + 5) % 16}) {
                PlacedWorld src(c.width, c.height, c.depth, c.extraRowBytes, sourceAlignment, 2);
                PlacedWorld dst(c.width, c.height, c.depth, c.extraRowBytes, alignment, 3);
                expected = dst.storage;
                for (int32_t y = 0; y < c.height; ++y) {
                    std::memcpy(expected.data() + dst.offsetOf(dst.at(0, y, bpp)),
                                src.at(0, y, bpp), size_t(c.width) * size_t(bpp));
                }
                const HostRect all = {0, 0, c.width, c.height};
                ASSERT_EQ(refhost::CopyWorld(src.world, dst.world, all, all), ErrNone);
                EXPECT_TRUE(dst.storage == expected) << "copy from alignment " << sourceAlignment;
            }
        }
    }
}

} // namespace
