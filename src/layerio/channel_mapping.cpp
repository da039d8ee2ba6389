/*
 * Picks the file channel that supplies a layer's object IDs, material IDs or coverage, and turns
 * ID samples, float or unsigned integer, into a host channel of 16-bit or 8-bit IDs. One constant
 * table indexed by kind serves both halves: selection takes its flag text for errors, conversion
 * its data type and largest ID. Selection yields a name or nothing; conversion receives the
 * samples and the name from its caller. A sample that does not fit ends in a FileError and is
 * never clamped.
 */
#include "layerio/channel_mapping.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include <atomic>

#include "host/channels.h"
#include "layerio/file_error.h"
#include "layerio/parallel_rows.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

// A recognised name: exactly `text`, or, for a layered name, `text` after any layer prefix
// ("ViewLayer.IndexOB.X" matches "IndexOB.X").
struct NamePattern {
    const char* text;
    bool layered;
};

// In order of preference: Blender's passes (multi-layer, then bare), the OpenEXR ID
// conventions, the built-in scene's names.
const NamePattern ObjectNames[] = {
    {"IndexOB.X", true}, {"IndexOB", true}, {"objectid", false}, {"ObjectID", false}};
const NamePattern MaterialNames[] = {
    {"IndexMA.X", true}, {"IndexMA", true}, {"materialid", false}, {"MaterialID", false}};
// Exact "coverage" is tried before "Coverage", which may also carry a layer prefix.
const NamePattern CoverageNames[] = {{"coverage", false}, {"Coverage", true}};

// Info() indexes this table by the enumerator's value, so the rows must stay in the order of
// AuxKind. The last text of each row repeats the pattern arrays above by hand; change both
// together.
const AuxKindInfo Kinds[] = {
    {"object", "object-ID", "--object-channel", ChannelTypeObjectId, DataTypeU16, 65535,
     "<ViewLayer>.IndexOB.X, IndexOB, objectid, ObjectID"},
    {"material", "material-ID", "--material-channel", ChannelTypeMaterial, DataTypeU8, 255,
     "<ViewLayer>.IndexMA.X, IndexMA, materialid, MaterialID"},
    {"coverage", "coverage", "--coverage-channel", ChannelTypeCoverage, DataTypeF32, 0,
     "coverage, Coverage, <layer>.Coverage"},
};

struct Patterns {
    const NamePattern* begin;
    const NamePattern* end;
};

Patterns PatternsOf(AuxKind kind) {
    switch (kind) {
    case AuxKind::Object:
        return {std::begin(ObjectNames), std::end(ObjectNames)};
    case AuxKind::Material:
        return {std::begin(MaterialNames), std::end(MaterialNames)};
    case AuxKind::Coverage:
        break;
    }
    return {std::begin(CoverageNames), std::end(CoverageNames)};
}

// For "ViewLayer.IndexOB.X" and "IndexOB.X", n is 9 and the character at index 9 must be the dot.
// "MyIndexOB" fails that test against "IndexOB". The size test demands a non-empty prefix and
// keeps the unsigned subtractions from wrapping.
bool Matches(const NamePattern& p, const std::string& name) {
    const size_t n = std::strlen(p.text);
    if (name == p.text) {
        return true;
    }
    return p.layered && name.size() > n + 1 && name.compare(name.size() - n, n, p.text) == 0 &&
           name[name.size() - n - 1] == '.';
}

size_t CommonBeginning(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Column first, then row, both from 0: index 13 at width 5 gives (3, 2).
std::string PixelText(size_t index, int32_t width) {
    return std::string("(") + std::to_string(index % size_t(width)) + ", " +
           std::to_string(index / size_t(width)) + ")";
}

[[noreturn]] void ThrowOutOfRange(AuxKind kind, const std::string& file,
                                  const std::string& channelName, const std::string& value,
                                  size_t index, int32_t width) {
    const AuxKindInfo& k = Info(kind);
    throw FileError(file + ": channel " + ShownText(channelName) + " holds " + value +
                    " at pixel " + PixelText(index, width) + ", which is no " + k.title +
                    " (the host's channel holds whole numbers 0 to " + std::to_string(k.maxId) +
                    ")");
}

refhost::Channel NewIdChannel(AuxKind kind, int32_t width, int32_t height,
                              const std::string& name) {
    return refhost::MakeChannel(Info(kind).channelType, Info(kind).dataType, width, height, name);
}

// Fills `out` without gaps between rows, so it must have room for width * height IDs. `bad` is set
// only when the result is false.
template <typename Id>
bool ConvertFloats(const float* values, int32_t width, int32_t height, float limit, Id* out,
                   size_t& bad) {
    // Branch-free over the rows; the first bad value is looked for only on failure.
    std::atomic<bool> allGood{true};
    ForEachRowBlock(height, width, [&](int32_t y0, int32_t y1) {
        bool ok = true;
        for (size_t i = size_t(y0) * size_t(width); i < size_t(y1) * size_t(width); ++i) {
            const float v = values[i];
            // NaN fails both comparisons and so counts as bad.
            const bool good = v >= -0.5f && v < limit;
            ok &= good;
            // The cast happens only for good values, because converting NaN or a float beyond
            // int32_t is undefined. -0.5 becomes 0 and 2.5 becomes 3.
            out[i] = good ? Id(int32_t(v + 0.5f)) : Id(0);
        }
        if (!ok) {
            allGood = false;
        }
    });
    // Searching again from the start reports the first bad pixel in row order, whichever block
    // failed first.
    if (!allGood) {
        const size_t count = size_t(width) * size_t(height);
        for (bad = 0; bad < count && values[bad] >= -0.5f && values[bad] < limit; ++bad) {
        }
    }
    return allGood;
}

// Nine significant digits tell any two floats apart, so a value just past the limit is not shown
// as the limit.
std::string FloatText(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

} // namespace

const AuxKindInfo& Info(AuxKind kind) {
    return Kinds[int(kind)];
}

std::optional<std::string> ChooseAuxChannel(AuxKind kind, const std::vector<std::string>& names,
                                            const std::string& requested,
                                            const std::string& colourName,
                                            const std::string& file) {
    // A requested name must match exactly, case included, and never falls back to the recognised
    // names.
    if (!requested.empty()) {
        for (const std::string& n : names) {
            if (n == requested) {
                return n;
            }
        }
        throw FileError(std::string(Info(kind).flag) + " " + ShownText(requested) + ": " + file +
                        " has no channel of that name");
    }
    const Patterns patterns = PatternsOf(kind);
    // Pattern order outranks the shared beginning: a later pattern is tried only when no name
    // matched the earlier ones.
    for (const NamePattern* p = patterns.begin; p != patterns.end; ++p) {
        const std::string* best = nullptr;
        size_t bestShared = 0;
        for (const std::string& n : names) {
            if (!Matches(*p, n)) {
                continue;
            }
            const size_t shared = CommonBeginning(n, colourName);
            // With colour channel "Fg.Combined.R", "Fg.IndexOB.X" shares 3 characters and beats
            // "Bg.IndexOB.X" with 0. On a tie the earlier name stays.
            if (best == nullptr || shared > bestShared) {
                best = &n;
                bestShared = shared;
            }
        }
        if (best != nullptr) {
            return *best;
        }
    }
    return std::nullopt;
}

// Meant for object and material IDs only: every kind but Material is written as 16-bit integers.
refhost::Channel MakeIdChannel(AuxKind kind, const float* values, int32_t width, int32_t height,
                               const std::string& file, const std::string& channelName) {
    refhost::Channel c = NewIdChannel(kind, width, height, channelName);
    // For material IDs the limit is 255.5: 255.4 still rounds to 255, while 255.5 would round to
    // 256 and is refused.
    const float limit = float(Info(kind).maxId) + 0.5f;
    size_t bad = 0;
    const bool ok = kind == AuxKind::Material
                        ? ConvertFloats(values, width, height, limit, c.bytes.data(), bad)
                        : ConvertFloats(values, width, height, limit,
                                        reinterpret_cast<uint16_t*>(c.bytes.data()), bad);
    if (!ok) {
        ThrowOutOfRange(kind, file, channelName, FloatText(values[bad]), bad, width);
    }
    return c;
}

refhost::Channel MakeIdChannel(AuxKind kind, const uint32_t* values, int32_t width, int32_t height,
                               const std::string& file, const std::string& channelName) {
    refhost::Channel c = NewIdChannel(kind, width, height, channelName);
    const size_t count = size_t(width) * size_t(height);
    const uint32_t max = Info(kind).maxId;
    auto* ids16 = reinterpret_cast<uint16_t*>(c.bytes.data());
    for (size_t i = 0; i < count; ++i) {
        // Checked before narrowing, since 256 cast to 8 bits would silently become ID 0.
        if (values[i] > max) {
            ThrowOutOfRange(kind, file, channelName, std::to_string(values[i]), i, width);
        }
        if (kind == AuxKind::Material) {
            c.bytes[i] = uint8_t(values[i]);
        } else {
            ids16[i] = uint16_t(values[i]);
        }
    }
    return c;
}

std::string RecognisedChannelNamesHelp() {
    std::string text = "Auxiliary channels are found by these names unless a flag names one:\n";
    for (const AuxKindInfo& k : Kinds) {
        text += std::string("  ") + k.title + " (" + k.flag + "): " + k.fileNames + "\n";
    }
    return text;
}

} // namespace layerio
