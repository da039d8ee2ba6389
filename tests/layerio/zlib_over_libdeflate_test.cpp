// OpenEXR's whole-buffer zlib calls as this program answers them: every library of the process
// reaches them instead of the shared zlib's, their streams are zlib's format both ways (checked
// against zlib's own streaming calls, which are not replaced), and their failures are zlib's codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "layerio/zlib_over_libdeflate.h"

namespace {

// Unpacks with zlib's own streaming calls, so a stream from the replaced compress2 is judged by
// independent code. The buffer is one byte larger than the expected size: a stream that unpacks to
// one byte too many then shows as a longer result, and an empty text still has a non-null output
// pointer, which inflate requires.
std::vector<Bytef> Inflated(const std::vector<Bytef>& packed, size_t size) {
    std::vector<Bytef> out(size + 1);
    z_stream s = {};
    // EXPECT and not ASSERT, which returns without a value and so cannot be used in a function
    // that returns one.
    EXPECT_EQ(inflateInit(&s), Z_OK);
    s.next_in = const_cast<Bytef*>(packed.data());
    s.avail_in = uInt(packed.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

// Packs in a single deflate call. Z_FINISH answers Z_STREAM_END only when the whole stream fitted,
// so the buffer is sized from deflateBound up front; total_out then gives the true length.
std::vector<Bytef> Deflated(const std::vector<Bytef>& raw) {
    std::vector<Bytef> out(deflateBound(nullptr, uLong(raw.size())) + 64);
    z_stream s = {};
    EXPECT_EQ(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK);
    s.next_in = const_cast<Bytef*>(raw.data());
    s.avail_in = uInt(raw.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Rows of a smooth gradient as OpenEXR's predictor leaves them (compressible), or noise (not).
std::vector<Bytef> Samples(size_t size, bool noise) {
    std::vector<Bytef> raw(size);
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i) {
        // Runs of 97 equal bytes that step through 0 to 4: index 96 gives 0, 97 gives 1, and 485
        // starts again at 0.
        raw[i] = noise ? Bytef(random()) : Bytef(i / 97 % 5);
    }
    return raw;
}

// What OpenEXR 3.1 gives compress for n bytes: one percent more, and 100.
size_t ExrBound(size_t n) {
    // The division rounds down and the 1 makes up for it: 1048576 bytes of noise get 1059162, that
    // is 10586 to spare, and an empty input still gets 101.
    return n + n / 100 + 1 + 100;
}

TEST(ZlibOverLibdeflate, EveryLibraryReachesTheProgramsCallsNotTheSharedZlibs) {
    for (const char* name : {"compress", "compress2", "uncompress", "uncompress2"}) {
        void* seen = dlsym(RTLD_DEFAULT, name);
        // RTLD_NEXT looks only in the objects loaded after the one holding this code, while
        // RTLD_DEFAULT takes the first definition in the global order.
        void* zlibs = dlsym(RTLD_NEXT, name);
        // Must hold before the comparison: a null here would differ from any found address and
        // prove nothing.
        ASSERT_NE(zlibs, nullptr) << name;
        EXPECT_NE(seen, zlibs) << name;
    }
}

TEST(ZlibOverLibdeflate, StreamsAreZlibsFormatBothWaysAtEveryLevel) {
    struct Case {
        const char* what;
        size_t size;
        bool noise;
        int level;
    } const cases[] = {
        {"empty", 0, false, Z_DEFAULT_COMPRESSION},
        {"one byte", 1, false, Z_DEFAULT_COMPRESSION},
        {"a chunk of 16 rows, default level", 16 * 1920 * 40, false, Z_DEFAULT_COMPRESSION},
        {"stored blocks (level 0)", 70000, false, 0},
        {"fastest", 100000, false, 1},
        {"slowest of zlib's", 100000, false, 9},
        {"noise in OpenEXR's bound", 1 << 20, true, Z_DEFAULT_COMPRESSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Bytef> raw = Samples(c.size, c.noise);
        std::vector<Bytef> packed(ExrBound(raw.size()));
        // Capacity on the way in, the stream's length on the way out.
        uLongf packedSize = uLongf(packed.size());
        ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), c.level),
                  Z_OK);
        packed.resize(packedSize);
        EXPECT_EQ(Inflated(packed, raw.size()), raw);

        // The other direction: zlib packs and the replaced uncompress2 unpacks.
        const std::vector<Bytef> zlibPacked = Deflated(raw);
        std::vector<Bytef> back(raw.size() + 1);
        uLongf backSize = uLongf(back.size());
        // Holds the bytes available before the call and the bytes read after it; nothing follows
        // the stream, so the two must agree.
        uLong consumed = uLong(zlibPacked.size());
        ASSERT_EQ(uncompress2(back.data(), &backSize, zlibPacked.data(), &consumed), Z_OK);
        back.resize(backSize);
        EXPECT_EQ(back, raw);
        EXPECT_EQ(consumed, zlibPacked.size());
    }
}

TEST(ZlibOverLibdeflate, FailuresAreZlibsCodes) {
    const std::vector<Bytef> raw = Samples(50000, false);
    std::vector<Bytef> packed = Deflated(raw);
    std::vector<Bytef> out(raw.size());

    uLongf size = uLongf(out.size() - 1);
    EXPECT_EQ(uncompress(out.data(), &size, packed.data(), uLong(packed.size())), Z_BUF_ERROR)
        << "one byte short of the output";

    std::vector<Bytef> damaged = packed;
    // Bytes 0 and 1 are zlib's header and stay valid, so the failure has to come from the
    // compressed data itself.
    damaged[2] ^= 0xFF; // the first block's header
    // Each call may overwrite size, so the capacity is set again before the next one.
    size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, damaged.data(), uLong(damaged.size())), Z_DATA_ERROR);

    size = uLongf(out.size());
    // Only failure is required here, not a particular code.
    EXPECT_NE(uncompress(out.data(), &size, packed.data(), uLong(packed.size() / 2)), Z_OK)
        << "a stream cut in half";

    const std::vector<Bytef> noise = Samples(10000, true);
    std::vector<Bytef> small(100);
    size = uLongf(small.size());
    EXPECT_EQ(compress(small.data(), &size, noise.data(), uLong(noise.size())), Z_BUF_ERROR);
    size = uLongf(small.size());
    // Level 10 lies outside zlib's range of -1 to 9, so it must be refused as a bad argument and
    // not reported as a full buffer.
    EXPECT_EQ(compress2(small.data(), &size, raw.data(), uLong(raw.size()), 10), Z_STREAM_ERROR);
}

TEST(ZlibOverLibdeflate, ZlibsOwnFunctionsAnswerWhenABenchmarkAsksForThem) {
    const std::vector<Bytef> raw = Samples(200000, false);
    using Compress2 = int (*)(Bytef*, uLongf*, const Bytef*, uLong, int);
    const auto zlibs = reinterpret_cast<Compress2>(dlsym(RTLD_NEXT, "compress2"));
    ASSERT_NE(zlibs, nullptr);
    // Both functions get the same input, level and capacity, so differing bytes can only come from
    // the implementation.
    const auto packed = [&](Compress2 f) {
        std::vector<Bytef> out(ExrBound(raw.size()));
        uLongf size = uLongf(out.size());
        EXPECT_EQ(f(out.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
        out.resize(size);
        return out;
    };
    const std::vector<Bytef> byZlib = packed(zlibs);
    EXPECT_NE(packed(compress2), byZlib) << "libdeflate's stream differs from zlib's";
    // The setter returns the previous choice, which also checks that libdeflate is the one in
    // force at the start.
    EXPECT_EQ(layerio::SetExrDeflate(layerio::ExrDeflate::Zlib), layerio::ExrDeflate::Libdeflate);
    EXPECT_EQ(packed(compress2), byZlib);
    std::vector<Bytef> back(raw.size());
    uLongf size = uLongf(back.size());
    EXPECT_EQ(uncompress(back.data(), &size, byZlib.data(), uLong(byZlib.size())), Z_OK);
    EXPECT_EQ(back, raw);
    // The choice outlives this test, so it is put back; the last check shows that compress2
    // follows it again.
    EXPECT_EQ(layerio::SetExrDeflate(layerio::ExrDeflate::Libdeflate), layerio::ExrDeflate::Zlib);
    EXPECT_NE(packed(compress2), byZlib);
}

} // namespace
