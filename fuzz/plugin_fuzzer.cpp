// Fuzzing host for the plug-in: every input is one session of the effect (global setup, parameter
// setup, a few commands, global setdown), driven through its exported entry point by the reference
// host, with the host's records shaped by the input: world sizes, row bytes, origins and pixel
// formats; channel chunks of any width, height, dimension, row bytes, data type and null data,
// described with a data type that may differ from the chunk's; control values of any bits; layer
// sizes, downsample factors (zero denominators too), source origins, times; clicks anywhere in any
// kind of window; any host callback failing at any call; and now and then a callback of the
// host's own records (HostInput's, the utilities table's) or the utilities table itself left null.
//
// The host never lies about its buffers: every world and chunk lies in a heap block exactly as
// large as its record describes (with negative row bytes the first row is at the block's end), so
// that the address sanitizer reports any access outside it; within the block, the bytes between
// pixels or samples (row padding, a sample's values after the first) are poisoned as well. A
// record that would describe more than 128 KB is shrunk first. After every command the harness
// checks what the host contract requires and traps on a violation:
// - every parameter record checked out was checked in (a record whose check-out did not run may
//   be checked in all zero), every channel chunk checked out was checked in, every suite acquired
//   was released, and no suite was released that was not held;
// - the input world, the channels' samples and the output's bytes between and around its pixels
//   are as the host made them, and of the output's pixels only alpha components differ from what
//   the host's fill and copy put there (computed here, independently of the host's code);
// - an event that is not a click in the compositing or layer window leaves the event untouched;
// - after global setdown (or a failed global setup) no handle is live and the string table is
//   not held.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "refhost/host.h"
#include "refhost/plugin_library.h"
#include "support/effect_controls.h"

namespace {

using refhost::Host;

// The most bytes a world or chunk may span; larger records are shrunk. (Frames of the sizes that
// matter here are far smaller; the bound keeps each run fast, below the size from which the host's
// feathering filter starts threads.)
constexpr int64_t MaxBlockBytes = int64_t(1) << 17;
// The most rows a world may have. A world with pixels is bounded by MaxBlockBytes already; one
// without columns spans no bytes, but the passes still visit and report each of its rows, and a
// height in the billions would spend a run on progress calls.
constexpr int32_t MaxWorldRows = 4096;
// Commands per session after parameter setup.
constexpr int MaxCommands = 8;

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "plugin_fuzzer: host contract violated: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

void Require(bool holds, const char* what) {
    if (!holds) {
        Violation(what);
    }
}

// The bytes [lo, hi) around element (0, 0) that `cols` x `rows` elements of `elementBytes` span,
// element (c, r) starting at c * colStep + r * rowStep. Formed in 128 bits and saturated, since a
// record may describe more than 64 bits can count.
struct Extent {
    int64_t lo = 0;
    int64_t hi = 0;
    int64_t bytes() const { return hi - lo; }
};

int64_t Saturated(__int128 v) {
    constexpr int64_t Limit = int64_t(1) << 60;
    return int64_t(std::clamp<__int128>(v, -Limit, Limit));
}

// The distance from the first to the last of `count` elements `step` bytes apart.
__int128 Span(int64_t count, int64_t step) {
    return count > 1 ? __int128(count - 1) * step : 0;
}

Extent ExtentOf(int64_t cols, int64_t rows, int64_t colStep, int64_t rowStep,
                int64_t elementBytes) {
    if (cols <= 0 || rows <= 0) {
        return {};
    }
    const __int128 across = Span(cols, colStep);
    const __int128 down = Span(rows, rowStep);
    return {Saturated(std::min<__int128>(0, across) + std::min<__int128>(0, down)),
            Saturated(std::max<__int128>(0, across) + std::max<__int128>(0, down) + elementBytes)};
}

// With ZARNITH_FUZZ_THREADED_FEATHER=1 in the environment (read at start-up; off by default, to
// keep a run fast) the records the frame size gives are 16 times as wide and high and may span
// 8 MB, so that the host's feathering filter runs on threads.
struct SizeMode {
    int32_t frameScale = 1;
    int64_t maxBlockBytes = MaxBlockBytes;
};
SizeMode gSizeMode;

// Halves the larger of the two spans until the layout fits the mode's block bytes.
void Shrink(int32_t& cols, int32_t& rows, int64_t colStep, int64_t rowStep, int64_t elementBytes) {
    while (ExtentOf(cols, rows, colStep, rowStep, elementBytes).bytes() > gSizeMode.maxBlockBytes) {
        const __int128 across = Span(cols, colStep);
        const __int128 down = Span(rows, rowStep);
        if ((across < 0 ? -across : across) >= (down < 0 ? -down : down)) {
            cols = int32_t(1 + (int64_t(cols) - 1) / 2);
        } else {
            rows = int32_t(1 + (int64_t(rows) - 1) / 2);
        }
    }
}

// A layout of `cols` x `rows` elements of `elementBytes`, element (c, r) at c * colStep +
// r * rowStep from the first.
struct Layout {
    int64_t cols = 0;
    int64_t rows = 0;
    int64_t colStep = 0;
    int64_t rowStep = 0;
    int64_t elementBytes = 0;
};

// Reads memory past the sanitizer's poisoning: the harness's own look at the host's buffers.
__attribute__((no_sanitize("address"), no_builtin("memcpy"))) void
RawCopy(unsigned char* to, const unsigned char* from, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        to[i] = from[i];
    }
}

// A heap block of exactly the bytes a layout spans, so that every byte outside it is poisoned;
// inside it, gaps of a granule or more between the elements (row padding, the values of a sample
// after its first) are poisoned too (the sanitizer tracks memory in 8-byte granules).
class Block {
public:
    Block() = default;
    // With `none`, no memory at all (a record without data).
    explicit Block(const Layout& layout, bool none = false)
        : layout_(layout), extent_(none ? Extent{}
                                        : ExtentOf(layout.cols, layout.rows, layout.colStep,
                                                   layout.rowStep, layout.elementBytes)),
          bytes_(static_cast<unsigned char*>(std::malloc(size_t(extent_.bytes())))) {
        if (bytes_ == nullptr && extent_.bytes() > 0) {
            std::abort();
        }
    }
    Block(Block&&) = default;
    Block& operator=(Block&&) = default;
    ~Block() { open(); }

    size_t size() const { return size_t(extent_.bytes()); }
    // Element (0, 0); null for a block without memory.
    unsigned char* first() const { return size() == 0 ? nullptr : bytes_.get() - extent_.lo; }
    // The offset of element (0, 0) in the block.
    int64_t origin() const { return -extent_.lo; }

    // Fills the whole block (gaps included) from the input, then poisons the gaps.
    void fill(FuzzedDataProvider& d);
    std::vector<unsigned char> snapshot() const {
        std::vector<unsigned char> bytes(size());
        RawCopy(bytes.data(), bytes_.get(), size());
        return bytes;
    }
    bool same(const std::vector<unsigned char>& before) const { return snapshot() == before; }

private:
    static constexpr int64_t Granule = 8;

    void open() const {
        if (bytes_ != nullptr && size() > 0) {
            ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), size());
        }
    }
    void guard() const {
        if (size() == 0) {
            return; // no memory, or no element (a width or height of 0 or less)
        }
        const Layout& l = layout_;
        const int64_t rowSpan = std::abs(l.colStep) * (l.cols - 1) + l.elementBytes;
        const bool sampleGaps = std::abs(l.colStep) - l.elementBytes >= Granule;
        const bool rowGaps = std::abs(l.rowStep) - rowSpan >= Granule;
        // Rows 0 bytes apart are one row, however many the record counts. Without gaps, or with
        // so many elements that they overlap (rows closer than a row is long), the block's own
        // ends are the guard.
        const int64_t rows = l.rowStep == 0 ? 1 : l.rows;
        if ((!sampleGaps && !rowGaps) || (sampleGaps ? rows * l.cols : rows) > int64_t(1) << 16) {
            return;
        }
        ASAN_POISON_MEMORY_REGION(bytes_.get(), size());
        for (int64_t r = 0; r < rows; ++r) {
            unsigned char* row = first() + r * l.rowStep;
            if (!sampleGaps) {
                ASAN_UNPOISON_MEMORY_REGION(row + std::min<int64_t>(0, l.colStep * (l.cols - 1)),
                                            size_t(rowSpan));
                continue;
            }
            for (int64_t c = 0; c < l.cols; ++c) {
                ASAN_UNPOISON_MEMORY_REGION(row + c * l.colStep, size_t(l.elementBytes));
            }
        }
    }
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    Layout layout_{};
    Extent extent_{};
    std::unique_ptr<unsigned char, Free> bytes_;
};

// Bytes from a generator seeded by the input: the input picks the seed and the kind of values,
// not every byte.
void FillBytes(FuzzedDataProvider& d, unsigned char* p, size_t n) {
    uint64_t state = d.ConsumeIntegral<uint64_t>();
    const auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    static constexpr unsigned char SmallBytes[] = {0x00, 0x01, 0x02, 0xFF, 0x80};
    static const float Floats[] = {0.0f,
                                   1.0f,
                                   0.5f,
                                   -0.0f,
                                   2.0f,
                                   -1.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::max(),
                                   255.0f};
    switch (d.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        for (size_t i = 0; i < n; i += 8) {
            const uint64_t v = next();
            std::memcpy(p + i, &v, std::min<size_t>(8, n - i));
        }
        break;
    case 1:
        for (size_t i = 0; i < n; ++i) {
            p[i] = SmallBytes[next() % sizeof(SmallBytes)];
        }
        break;
    default:
        for (size_t i = 0; i < n; i += 4) {
            const float v = Floats[next() % (sizeof(Floats) / sizeof(Floats[0]))];
            std::memcpy(p + i, &v, std::min<size_t>(4, n - i));
        }
        break;
    }
}

void Block::fill(FuzzedDataProvider& d) {
    open();
    FillBytes(d, bytes_.get(), size());
    guard();
}

// True one time in n, and never once the input is spent (the provider then answers 0 to every
// question): an unusual choice is never the one that an exhausted input falls into.
bool Rare(FuzzedDataProvider& d, int n) {
    return d.ConsumeIntegralInRange(1, n) == n;
}

// Mostly small sizes, sometimes any 32-bit value (negative, huge).
int32_t SizeValue(FuzzedDataProvider& d, int32_t typicalMax) {
    switch (d.ConsumeIntegralInRange<int>(0, 9)) {
    case 8:
        return d.ConsumeIntegral<int32_t>();
    case 9:
        return d.PickValueInArray<int32_t>({0, -1, 1, 2, std::numeric_limits<int32_t>::max(),
                                            std::numeric_limits<int32_t>::min(), 65535, 65536,
                                            1 << 20});
    default:
        return d.ConsumeIntegralInRange<int32_t>(0, typicalMax);
    }
}

// Mostly small signed offsets, sometimes any 32-bit value.
int32_t OffsetValue(FuzzedDataProvider& d) {
    switch (d.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
    case 1:
        return 0;
    case 2:
        return d.ConsumeIntegral<int32_t>();
    case 3:
        return d.PickValueInArray<int32_t>({std::numeric_limits<int32_t>::max(),
                                            std::numeric_limits<int32_t>::min(), 32767, -32768,
                                            32768});
    default:
        return d.ConsumeIntegralInRange<int32_t>(-40, 40);
    }
}

// The size of the session's frame, which most worlds, chunks and layer sizes take (give or take
// one: edges are where faults hide), so that records agree often enough to reach every pass.
struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
};

int32_t SizeNear(FuzzedDataProvider& d, int32_t frame) {
    frame *= gSizeMode.frameScale;
    switch (d.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
    case 1:
    case 2:
        return frame;
    case 3:
        return frame - 1;
    case 4:
        return frame + 1;
    default:
        return SizeValue(d, 48);
    }
}

// A position near the frame's edges, or anywhere.
int32_t PositionNear(FuzzedDataProvider& d, int32_t frame) {
    switch (d.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return d.PickValueInArray<int32_t>({-1, 0, frame - 1, frame, frame + 1});
    case 1:
    case 2:
        return OffsetValue(d);
    default:
        return d.ConsumeIntegralInRange<int32_t>(0, std::max(frame - 1, 0));
    }
}

HostRational Factor(FuzzedDataProvider& d) {
    switch (d.ConsumeIntegralInRange<int>(0, 5)) {
    case 3:
        return {d.ConsumeIntegral<int32_t>(), d.ConsumeIntegral<uint32_t>()};
    case 4:
        return {d.ConsumeIntegralInRange<int32_t>(-3, 3), 0}; // zero denominators
    case 5:
        return {d.ConsumeIntegralInRange<int32_t>(-4, 16),
                d.ConsumeIntegralInRange<uint32_t>(1, 16)};
    default:
        return {1, 1};
    }
}

double AnyDouble(FuzzedDataProvider& d) {
    switch (d.ConsumeIntegralInRange<int>(0, 3)) {
    case 2:
        return d.ConsumeFloatingPoint<double>();
    case 3: {
        uint64_t bits = d.ConsumeIntegral<uint64_t>();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    default:
        return d.PickValueInArray<double>({0.0, -0.0, 0.5, 1.0, 2.5, 10.0, 32000.0, -1.0, 1e300,
                                           std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::denorm_min(), 4e38});
    }
}

// The harness's own reading of pixel formats: depth 8, 16, 32, or 0 for a code it does not know.
int32_t DepthOf(uint32_t pixelFormat) {
    switch (pixelFormat) {
    case PixelFormatArgb32:
        return 8;
    case PixelFormatArgb64:
    case PixelFormatArgb64Alt:
        return 16;
    case PixelFormatArgb128:
    case PixelFormatArgb128Alt:
        return 32;
    default:
        return 0;
    }
}

int32_t PixelBytes(int32_t depth) {
    return depth == 0 ? 16 : depth / 2; // an unknown layout is given room for the widest pixel
}

// A world in a block of its own.
struct HostWorld {
    EffectWorld world{};
    Block block;
    int32_t depth = 0;
    int32_t bpp = 16;

    unsigned char* pixel(std::vector<unsigned char>& bytes, int64_t x, int64_t y) const {
        return bytes.data() + block.origin() + y * world.rowBytes + x * bpp;
    }
};

std::unique_ptr<HostWorld> MakeWorld(FuzzedDataProvider& d, const FrameSize& frame) {
    auto w = std::make_unique<HostWorld>();
    EffectWorld& e = w->world;
    static constexpr uint32_t Formats[] = {PixelFormatArgb32, PixelFormatArgb64, PixelFormatArgb128,
                                           PixelFormatArgb64Alt, PixelFormatArgb128Alt};
    e.pixelFormat = Rare(d, 10) ? d.ConsumeIntegral<uint32_t>() : d.PickValueInArray(Formats);
    w->depth = DepthOf(e.pixelFormat);
    w->bpp = PixelBytes(w->depth);
    e.width = SizeNear(d, frame.width);
    e.height = SizeNear(d, frame.height);
    const int32_t padding = d.ConsumeBool() ? 0 : d.ConsumeIntegralInRange<int32_t>(0, 70);
    const bool bottomUp = Rare(d, 5);
    // Rows never overlap: a host's rows are at least as long as their pixels.
    Shrink(e.width, e.height, w->bpp, int64_t(std::max(e.width, 0)) * w->bpp + padding, w->bpp);
    e.height = std::min(e.height, MaxWorldRows);
    const int64_t rowLength = int64_t(std::max(e.width, 0)) * w->bpp + padding;
    e.rowBytes = e.width > 0 ? int32_t(bottomUp ? -rowLength : rowLength) : OffsetValue(d);
    e.originX = OffsetValue(d);
    e.originY = OffsetValue(d);
    w->block = Block(Layout{e.width, e.height, w->bpp, e.rowBytes, w->bpp});
    e.data = w->block.first();
    w->block.fill(d);
    return w;
}

// One channel's chunk in a block of its own.
struct HostChunk {
    Block block;
};

// The data type a channel of a type holds.
uint32_t NaturalDataType(uint32_t channelType) {
    switch (channelType) {
    case ChannelTypeMaterial:
        return DataTypeU8;
    case ChannelTypeObjectId:
        return DataTypeU16;
    default:
        return DataTypeF32;
    }
}

refhost::Channel MakeChannel(FuzzedDataProvider& d, const FrameSize& frame,
                             std::vector<HostChunk>& chunks) {
    static constexpr uint32_t Types[] = {ChannelTypeMaterial, ChannelTypeObjectId,
                                         ChannelTypeCoverage, ChannelTypeDepth, ChannelTypeNormals};
    static constexpr uint32_t DataTypes[] = {DataTypeU8, DataTypeU16, DataTypeF32, DataTypeF64};
    refhost::Channel c;
    c.channelType = Rare(d, 16) ? d.ConsumeIntegral<uint32_t>() : d.PickValueInArray(Types);
    ChannelChunk chunk{};
    if (Rare(d, 16)) {
        chunk.dataType = d.ConsumeIntegral<uint32_t>();
    } else if (Rare(d, 4)) {
        chunk.dataType = d.PickValueInArray(DataTypes);
    } else {
        chunk.dataType = NaturalDataType(c.channelType);
    }
    if (Rare(d, 6)) {
        c.describedDataType =
            d.ConsumeBool() ? d.PickValueInArray(DataTypes) : d.ConsumeIntegral<uint32_t>();
    }
    chunk.width = SizeNear(d, frame.width);
    chunk.height = SizeNear(d, frame.height);
    chunk.dimension = Rare(d, 6)
                          ? d.PickValueInArray<int32_t>({0, -1, -2, 1 << 16, INT32_MAX, INT32_MIN,
                                                         d.ConsumeIntegral<int32_t>()})
                          : d.ConsumeIntegralInRange(1, 4);
    const int64_t valueBytes = std::max(refhost::BytesPerValue(chunk.dataType), 1);
    const int64_t step = int64_t(chunk.dimension) * valueBytes;
    if (Rare(d, 5)) {
        chunk.rowBytes = d.ConsumeIntegral<int32_t>(); // negative and huge
    } else {
        const int64_t length =
            std::abs(Saturated(Span(int64_t(std::max(chunk.width, 0)) + 1, step))) +
            d.ConsumeIntegralInRange<int32_t>(0, 9);
        chunk.rowBytes =
            int32_t(std::clamp<int64_t>(Rare(d, 5) ? -length : length, INT32_MIN, INT32_MAX));
    }
    Shrink(chunk.width, chunk.height, step, chunk.rowBytes, valueBytes);
    const bool noData = Rare(d, 10);
    chunks.push_back(HostChunk{
        Block(Layout{chunk.width, chunk.height, step, chunk.rowBytes, valueBytes}, noData)});
    Block& block = chunks.back().block;
    block.fill(d);
    chunk.data = block.first();
    c.dataType = chunk.dataType;
    c.width = chunk.width;
    c.height = chunk.height;
    c.dimension = chunk.dimension;
    c.rowBytes = chunk.rowBytes;
    c.rawChunk = chunk;
    return c;
}

// One session: the host, its records, and what the harness tracks through them.
struct Session;
Session* gSession = nullptr; // the fuzzer runs one input at a time

struct Session {
    explicit Session(const refhost::PluginLibrary& plugin) : host(plugin) {
        checkoutParam = host.in.checkoutParam;
        checkinParam = host.in.checkinParam;
        fill = host.utils.fill;
        copy = host.utils.copy;
        host.in.checkoutParam = TrackedCheckoutParam;
        host.in.checkinParam = TrackedCheckinParam;
        host.utils.fill = TrackedFill;
        host.utils.copy = TrackedCopy;
        gSession = this;
    }
    ~Session() { gSession = nullptr; }

    Host host;
    FrameSize frame;
    decltype(HostInput::checkoutParam) checkoutParam;
    decltype(HostInput::checkinParam) checkinParam;
    decltype(HostUtilities::fill) fill;
    decltype(HostUtilities::copy) copy;
    std::vector<const ParamRecord*> checkedOut; // parameter records not yet checked in
    int fillsDone = 0;                          // fill and copy calls that succeeded
    int copiesDone = 0;
    std::vector<HostChunk> chunks;
    std::vector<std::vector<unsigned char>> chunkBytes; // the samples as the host made them

    static HostErr TrackedCheckoutParam(HostEffectRef ref, int32_t index, int32_t time,
                                        int32_t step, uint32_t scale, ParamRecord* param) {
        const HostErr e = gSession->checkoutParam(ref, index, time, step, scale, param);
        if (e == ErrNone) {
            gSession->checkedOut.push_back(param);
        }
        return e;
    }

    static HostErr TrackedCheckinParam(HostEffectRef ref, ParamRecord* param) {
        std::vector<const ParamRecord*>& out = gSession->checkedOut;
        const auto it = std::find(out.begin(), out.end(), param);
        if (it != out.end()) {
            out.erase(it);
        } else {
            static const ParamRecord zero{};
            Require(param != nullptr && std::memcmp(param, &zero, sizeof zero) == 0,
                    "a parameter record was checked in that was not checked out");
        }
        return gSession->checkinParam(ref, param);
    }

    static HostErr TrackedFill(HostEffectRef ref, const Pixel8* colour, const HostRect* rect,
                               EffectWorld* world) {
        const HostErr e = gSession->fill(ref, colour, rect, world);
        gSession->fillsDone += e == ErrNone ? 1 : 0;
        return e;
    }

    static HostErr TrackedCopy(HostEffectRef ref, EffectWorld* src, EffectWorld* dst,
                               const HostRect* srcRect, const HostRect* dstRect) {
        const HostErr e = gSession->copy(ref, src, dst, srcRect, dstRect);
        gSession->copiesDone += e == ErrNone ? 1 : 0;
        return e;
    }

    void checkBalanced() const {
        Require(checkedOut.empty(), "a parameter record checked out was not checked in");
        Require(host.channels.checkouts() == host.channels.checkins(),
                "a channel chunk checked out was not checked in");
        Require(host.suites.outstanding() == 0, "a suite acquired was not released");
        Require(host.suites.unbalancedReleases() == 0, "a suite was released that was not held");
        Require(host.render.worldsAllocated == host.render.worldsDisposed,
                "a world made with NewWorld was not disposed");
        Require(host.handles.badDisposals() == 0, "a handle was disposed that was not live");
        for (size_t i = 0; i < chunks.size(); ++i) {
            Require(chunks[i].block.same(chunkBytes[i]), "a channel's samples were written");
        }
    }
};

const char* const Callbacks[] = {"checkoutParam",
                                 "checkinParam",
                                 "addParam",
                                 "registerUi",
                                 "progress",
                                 "loadStrings",
                                 "unloadStrings",
                                 "getString",
                                 "newHandle",
                                 "disposeHandle",
                                 "sprintf",
                                 "strcpy",
                                 "AcquireSuite",
                                 "ReleaseSuite",
                                 "GetChannelCount",
                                 "GetChannelByIndex",
                                 "FindChannelByType",
                                 "CheckoutChannel",
                                 "CheckinChannel",
                                 "fill",
                                 "copy",
                                 "featherCallback",
                                 "getCallbackAddr",
                                 "NewWorld",
                                 "DisposeWorld",
                                 "GetPixelFormat",
                                 "checkoutLayer",
                                 "checkoutLayerPixels",
                                 "checkinLayerPixels",
                                 "checkoutOutput",
                                 "windowToImage",
                                 "compositionToLayer",
                                 "InfoDrawText"};

// Perhaps makes a few callbacks fail, each at one of its next calls (or from then on).
void PlanFaults(FuzzedDataProvider& d, Host& host) {
    const int count = d.PickValueInArray({0, 0, 0, 1, 1, 2, 3});
    for (int i = 0; i < count; ++i) {
        const char* callback = d.PickValueInArray(Callbacks);
        const int nth = d.ConsumeIntegralInRange(1, 40);
        const bool sticky = Rare(d, 4);
        HostErr code = d.PickValueInArray<HostErr>(
            {HostErrInterruptCancel, ErrOutOfMemory, HostErrInternalStructDamaged,
             HostErrInvalidIndex, HostErrBadCallbackParam, ErrCallbackFailed, -1});
        if (Rare(d, 8)) {
            code = d.ConsumeIntegral<int32_t>();
        }
        host.faults.failAt(callback, nth, code == ErrNone ? 1 : code, sticky);
    }
}

// A host that leaves out some of the callbacks of its own records (all mandatory) for one command:
// now and then one or two of HostInput's callbacks that the effect calls, the utilities table or
// one of its entries are null while the command runs, and put back after it.
class NullEntries {
public:
    NullEntries(FuzzedDataProvider& d, Host& host) : host_(host), in_(host.in), utils_(host.utils) {
        if (!Rare(d, 8)) {
            return;
        }
        const int count = d.ConsumeIntegralInRange(1, 2);
        for (int i = 0; i < count; ++i) {
            switch (d.ConsumeIntegralInRange(0, 9)) {
            case 0:
                host.in.checkoutParam = nullptr;
                break;
            case 1:
                host.in.checkinParam = nullptr;
                break;
            case 2:
                host.in.progress = nullptr;
                break;
            case 3:
                host.in.getString = nullptr;
                break;
            case 4:
                host.in.utils = nullptr;
                break;
            case 5:
                host.utils.sprintf = nullptr;
                break;
            case 6:
                host.utils.strcpy = nullptr;
                break;
            case 7:
                host.utils.getCallbackAddr = nullptr;
                break;
            case 8:
                host.utils.fill = nullptr;
                break;
            default:
                host.utils.copy = nullptr;
                break;
            }
        }
    }
    ~NullEntries() {
        host_.in.checkoutParam = in_.checkoutParam;
        host_.in.checkinParam = in_.checkinParam;
        host_.in.progress = in_.progress;
        host_.in.getString = in_.getString;
        host_.in.utils = in_.utils;
        host_.utils = utils_;
    }
    NullEntries(const NullEntries&) = delete;
    NullEntries& operator=(const NullEntries&) = delete;

private:
    Host& host_;
    const HostInput in_;        // the callbacks as they were
    const HostUtilities utils_; // the table as it was
};

// The frame fields of HostInput.
void ShapeInput(FuzzedDataProvider& d, const FrameSize& frame, HostInput& in) {
    in.layerWidth = SizeNear(d, frame.width);
    in.layerHeight = SizeNear(d, frame.height);
    in.downsampleX = Factor(d);
    in.downsampleY = d.ConsumeBool() ? in.downsampleX : Factor(d);
    in.sourceOriginX = OffsetValue(d);
    in.sourceOriginY = OffsetValue(d);
    in.currentTime = OffsetValue(d);
    in.timeStep = d.ConsumeBool() ? 1 : OffsetValue(d);
    in.timeScale = d.ConsumeBool() ? uint32_t(SizeValue(d, 100)) : 24u;
    in.quality = d.ConsumeIntegralInRange(0, 1);
}

// The five controls' values, as any bits a project file could hold.
void ShapeControls(FuzzedDataProvider& d, refhost::ParamStore& params) {
    using namespace effect_controls;
    params.value(AuxChannel).u.popup.value =
        Rare(d, 4) ? d.ConsumeIntegral<int32_t>() : d.ConsumeIntegralInRange(0, 3);
    params.value(IdSelection).u.slider.value =
        Rare(d, 4) ? d.ConsumeIntegral<int32_t>() : d.ConsumeIntegralInRange(0, 3);
    params.value(Feather).u.floatSlider.value = d.ConsumeBool() ? 0.0 : AnyDouble(d);
    params.value(Invert).u.checkbox.value = d.ConsumeBool() ? d.ConsumeIntegral<int32_t>() : 0;
    params.value(UseCoverage).u.checkbox.value = d.ConsumeBool() ? d.ConsumeIntegral<int32_t>() : 0;
}

void ShapeChannels(FuzzedDataProvider& d, Session& s) {
    refhost::ChannelStore& store = s.host.channels;
    store.clear();
    s.chunks.clear();
    const int count = d.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        store.add(MakeChannel(d, s.frame, s.chunks));
    }
    s.chunkBytes.clear();
    for (const HostChunk& c : s.chunks) {
        s.chunkBytes.push_back(c.block.snapshot());
    }
}

// What the output must hold, colour for colour: its bytes before the frame, then the host's fill
// of the output rectangle with no colour and its copy of the input to the input's origin, each if
// it was made.
std::vector<unsigned char> ExpectedOutput(const HostWorld& out, const HostWorld* in,
                                          const std::vector<unsigned char>& outBefore,
                                          const std::vector<unsigned char>& inBytes, bool filled,
                                          bool copied) {
    std::vector<unsigned char> expected = outBefore;
    const EffectWorld& o = out.world;
    if (filled && o.width > 0) {
        for (int64_t y = 0; y < o.height; ++y) {
            for (int64_t x = 0; x < o.width; ++x) {
                std::memset(out.pixel(expected, x, y), 0, size_t(out.bpp));
            }
        }
    }
    if (copied && in != nullptr) {
        const EffectWorld& i = in->world;
        std::vector<unsigned char> source = inBytes;
        const int64_t x0 = std::max<int64_t>(0, -int64_t(i.originX));
        const int64_t x1 = std::min<int64_t>(i.width, int64_t(o.width) - i.originX);
        const int64_t y0 = std::max<int64_t>(0, -int64_t(i.originY));
        const int64_t y1 = std::min<int64_t>(i.height, int64_t(o.height) - i.originY);
        for (int64_t y = y0; x0 < x1 && y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x) {
                std::memcpy(out.pixel(expected, i.originX + x, i.originY + y),
                            in->pixel(source, x, y), size_t(out.bpp));
            }
        }
    }
    return expected;
}

// Zeroes the alpha components of every pixel (of a known depth), so that two buffers compare by
// everything else.
void MaskAlpha(const HostWorld& w, std::vector<unsigned char>& bytes) {
    if (w.depth == 0 || w.world.width <= 0) {
        return;
    }
    for (int64_t y = 0; y < w.world.height; ++y) {
        for (int64_t x = 0; x < w.world.width; ++x) {
            std::memset(w.pixel(bytes, x, y), 0, size_t(w.bpp / 4));
        }
    }
}

void RenderCommand(FuzzedDataProvider& d, Session& s) {
    Host& host = s.host;
    ShapeInput(d, s.frame, host.in);
    std::unique_ptr<HostWorld> input = Rare(d, 8) ? nullptr : MakeWorld(d, s.frame);
    std::unique_ptr<HostWorld> output;
    if (input != nullptr && d.ConsumeBool()) {
        // The output the host allocates from the pre-render's answer: the input's size and
        // format, or (a host that does not follow the arrangement) smaller.
        output = std::make_unique<HostWorld>();
        output->world = input->world;
        output->depth = input->depth;
        output->bpp = input->bpp;
        EffectWorld& e = output->world;
        if (d.ConsumeBool()) {
            e.width = std::max(0, std::max(e.width, 0) - d.ConsumeIntegralInRange(0, 5));
            e.height = std::max(0, std::max(e.height, 0) - d.ConsumeIntegralInRange(0, 5));
        }
        const int64_t rowLength = int64_t(std::max(e.width, 0)) * output->bpp;
        e.rowBytes = e.width > 0 ? int32_t(rowLength) : 0;
        e.originX = 0;
        e.originY = 0;
        output->block = Block(Layout{e.width, e.height, output->bpp, e.rowBytes, output->bpp});
        e.data = output->block.first();
        output->block.fill(d);
    } else {
        output = MakeWorld(d, s.frame);
    }
    const std::vector<unsigned char> inBefore =
        input != nullptr ? input->block.snapshot() : std::vector<unsigned char>{};
    const std::vector<unsigned char> outBefore = output->block.snapshot();

    s.fillsDone = 0;
    s.copiesDone = 0;
    host.render.input = input != nullptr ? &input->world : nullptr;
    host.render.output = &output->world;
    host.smartRender();
    host.render.input = nullptr;
    host.render.output = nullptr;

    s.checkBalanced();
    Require(input == nullptr || input->block.same(inBefore), "the input world was written");
    std::vector<unsigned char> expected = ExpectedOutput(*output, input.get(), outBefore, inBefore,
                                                         s.fillsDone > 0, s.copiesDone > 0);
    std::vector<unsigned char> actual = output->block.snapshot();
    MaskAlpha(*output, expected);
    MaskAlpha(*output, actual);
    Require(actual == expected,
            "the output holds other than alpha changes to what the host's fill and copy made");
}

void PreRenderCommand(FuzzedDataProvider& d, Session& s) {
    ShapeInput(d, s.frame, s.host.in);
    RenderRequest request{};
    request.rect = {OffsetValue(d), OffsetValue(d), SizeValue(d, 64), SizeValue(d, 64)};
    request.field = d.ConsumeIntegral<int32_t>();
    request.channelMask = d.ConsumeIntegral<uint32_t>();
    const RenderRequest before = request;
    PreRenderOutput result{};
    result.outputFlags = d.ConsumeIntegral<uint16_t>();
    s.host.preRender(request, result);
    s.checkBalanced();
    Require(std::memcmp(&before, &request, sizeof request) == 0, "the host's request was written");
}

refhost::WindowView View(FuzzedDataProvider& d) {
    refhost::WindowView v;
    if (d.ConsumeBool()) {
        v.zoom = AnyDouble(d);
        v.scrollX = AnyDouble(d);
        v.scrollY = AnyDouble(d);
    }
    return v;
}

void ClickCommand(FuzzedDataProvider& d, Session& s) {
    Host& host = s.host;
    ShapeInput(d, s.frame, host.in);
    refhost::EventService& events = host.events;
    events.compositionWindow = View(d);
    events.layerWindow = View(d);
    if (d.ConsumeBool()) {
        events.layer = {AnyDouble(d), AnyDouble(d), AnyDouble(d), AnyDouble(d)};
    }
    const uint32_t kind =
        Rare(d, 8) ? d.ConsumeIntegral<uint32_t>() : d.ConsumeIntegralInRange<uint32_t>(0, 2);
    const int32_t x = PositionNear(d, s.frame.width);
    const int32_t y = PositionNear(d, s.frame.height);
    HostEvent event = events.makeClick(x, y, kind);
    if (Rare(d, 6)) {
        event.eventType =
            Rare(d, 4) ? d.ConsumeIntegral<int32_t>() : d.ConsumeIntegralInRange(0, 4);
    }
    event.handled = d.ConsumeIntegralInRange(0, 1);
    const HostEvent before = event;
    const int conversionsBefore = int(events.conversions.size());
    host.sendEvent(event);
    s.checkBalanced();
    if (event.eventType != EventClick || kind > WindowKindLayer) {
        Require(std::memcmp(&before, &event, sizeof event) == 0 &&
                    int(events.conversions.size()) == conversionsBefore,
                "an event that is not a click in the compositing or layer window was handled");
    }
}

void OtherCommand(FuzzedDataProvider& d, Session& s) {
    uint32_t command = CmdAbout;
    if (d.ConsumeBool()) {
        command = d.ConsumeBool() ? d.ConsumeIntegralInRange<uint32_t>(0, 40)
                                  : d.ConsumeIntegral<uint32_t>();
    }
    // Commands with records of their own are sent by the functions above; the others get none.
    if (command == CmdGlobalSetup || command == CmdGlobalSetdown || command == CmdParamsSetup ||
        command == CmdEvent || command == CmdSmartPreRender || command == CmdSmartRender) {
        return;
    }
    s.host.send(command);
    s.checkBalanced();
}

void CheckSetdown(const Host& host) {
    Require(host.handles.liveCount() == 0, "a handle outlived the effect's global data");
    // (unloadStrings after a failed loadStrings is the effect's rule: the host ignores it.)
    Require(!host.strings.loaded(), "the string table was not given back");
}

const refhost::PluginLibrary& Plugin() {
    static const refhost::PluginLibrary plugin(refhost::DefaultPluginPath());
    return plugin;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* threaded = std::getenv("ZARNITH_FUZZ_THREADED_FEATHER");
        threaded != nullptr && std::strcmp(threaded, "1") == 0) {
        gSizeMode = {16, int64_t(1) << 23};
    }
    if (!Plugin().ok()) {
        std::fprintf(stderr, "plugin_fuzzer: %s\n", Plugin().error().c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider d(data, size);
    Session s(Plugin());
    s.frame = {d.ConsumeIntegralInRange(1, 40), d.ConsumeIntegralInRange(1, 40)};
    Host& host = s.host;
    PlanFaults(d, host);
    HostErr setup = ErrNone;
    {
        const NullEntries broken(d, host);
        setup = host.globalSetup();
    }
    if (setup != ErrNone) {
        CheckSetdown(host);
        return 0;
    }
    PlanFaults(d, host);
    {
        const NullEntries broken(d, host);
        host.paramsSetup();
    }
    s.checkBalanced();
    ShapeChannels(d, s);
    ShapeControls(d, host.params);
    for (int i = 0; i < MaxCommands && d.remaining_bytes() > 0; ++i) {
        PlanFaults(d, host);
        if (Rare(d, 4)) {
            ShapeChannels(d, s);
        }
        if (Rare(d, 4)) {
            ShapeControls(d, host.params);
        }
        const SuiteBroker* broker = host.in.suiteBroker;
        if (Rare(d, 16)) {
            host.in.suiteBroker = nullptr; // a host that offers no suites
        }
        const NullEntries broken(d, host);
        switch (d.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
        case 2:
            RenderCommand(d, s);
            break;
        case 3:
            PreRenderCommand(d, s);
            break;
        case 4:
            ClickCommand(d, s);
            break;
        default:
            OtherCommand(d, s);
            break;
        }
        host.in.suiteBroker = broker;
    }
    host.globalSetdown();
    CheckSetdown(host);
    return 0;
}
