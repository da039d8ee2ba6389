// The host's fill and copy on buffers large enough to be shared out over threads and written with
// non-temporal stores, against the same operation done pixel by pixel: every byte the same, and
// nothing outside the rectangle touched (row padding included).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "refhost/image.h"
#include "refhost/memory_blocks.h"
#include "refhost/world_ops.h"

namespace {

// Enough rows of `width` pixels that the buffer is larger than the last-level cache.
int32_t RowsBeyondCache(int32_t width, int32_t depth) {
    const size_t rowBytes = size_t(width) * size_t(refhost::BytesPerPixel(depth));
    return int32_t(refhost::LastLevelCacheBytes() / rowBytes + 3);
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

class WorldOpsTest : public ::testing::TestWithParam<BlockCase> {};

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
    refhost::Image image(width, RowsBeyondCache(width, c.depth), c.depth, c.extraRowBytes);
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
    const int32_t height = RowsBeyondCache(width, c.depth);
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

} // namespace
