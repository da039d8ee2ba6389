#include "layerio/exr_header_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "layerio/exr_levels.h"
#include "layerio/file_error.h"
#include "layerio/shown_text.h"

namespace layerio {
namespace {

constexpr uint32_t TiledFlag = 0x200;
// Names of more than 31 bytes need the long-names flag, but the library reads them without it.
constexpr size_t MaxNameBytes = 255;
constexpr uint32_t MultiPartFlag = 0x1000;
constexpr int64_t OffsetBytes = 8;
constexpr int64_t Saturated = INT64_MAX;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The refusal of a malformed header: the caller adds the file's name.
struct Malformed {
    std::string reason;
};

int64_t SaturatingAdd(int64_t a, int64_t b) {
    return a > Saturated - b ? Saturated : a + b;
}

int64_t SaturatingMul(int64_t a, int64_t b) {
    return a != 0 && b > Saturated / a ? Saturated : a * b;
}

// Reads the file front to back, always knowing how many bytes are left.
class HeaderReader {
public:
    HeaderReader(std::FILE* file, int64_t size) : file_(file), size_(size) {}

    int64_t position() const { return position_; }
    int64_t left() const { return size_ - position_; }

    uint8_t byte() {
        const int c = std::getc(file_);
        if (c == EOF) {
            throw Malformed{"the header is cut short"};
        }
        ++position_;
        return uint8_t(c);
    }
    uint8_t peek() {
        const int c = std::getc(file_);
        if (c == EOF) {
            throw Malformed{"the header is cut short"};
        }
        std::ungetc(c, file_);
        return uint8_t(c);
    }
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= uint32_t(byte()) << (8 * i);
        }
        return int32_t(v);
    }
    // A null-terminated name of at most `maxBytes` bytes.
    std::string name(size_t maxBytes, const std::string& what) {
        std::string s;
        for (uint8_t c = byte(); c != 0; c = byte()) {
            if (s.size() == maxBytes) {
                throw Malformed{what + " is longer than " + std::to_string(maxBytes) + " bytes"};
            }
            s.push_back(char(c));
        }
        return s;
    }
    std::vector<uint8_t> bytes(int64_t count) {
        std::vector<uint8_t> v(static_cast<size_t>(count));
        if (count > 0 && std::fread(v.data(), 1, v.size(), file_) != v.size()) {
            throw Malformed{"the header is cut short"};
        }
        position_ += count;
        return v;
    }
    void skip(int64_t count) {
        if (std::fseek(file_, long(count), SEEK_CUR) != 0) {
            throw Malformed{"the header is cut short"};
        }
        position_ += count;
    }

private:
    std::FILE* file_;
    int64_t size_;
    int64_t position_ = 0;
};

int32_t Int32At(const std::vector<uint8_t>& v, size_t at) {
    return int32_t(uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
                   uint32_t(v[at + 3]) << 24);
}

// What a part's header says of its chunks.
struct PartLayout {
    std::optional<std::vector<int32_t>> dataWindow; // min x, min y, max x, max y
    int compression = 0;
    std::optional<std::vector<uint8_t>> tiles; // x size, y size (4 bytes each), mode
    std::optional<int32_t> chunkCount;
    std::string type;
};

// A channel list: entries of a name, pixel type (4 bytes), linear flag and 3 reserved bytes, x and
// y sampling (4 bytes each), closed by an empty name; all within the attribute.
void CheckChannelList(const std::vector<uint8_t>& value, size_t maxName) {
    size_t at = 0;
    while (true) {
        if (at >= value.size()) {
            throw Malformed{"the channel list runs past its attribute"};
        }
        const uint8_t* begin = value.data() + at;
        const size_t limit = std::min(value.size() - at, maxName + 1);
        const void* end = std::memchr(begin, 0, limit);
        if (end == nullptr) {
            throw Malformed{limit == maxName + 1
                                ? "a channel name is longer than " + std::to_string(maxName) +
                                      " bytes"
                                : std::string("the channel list runs past its attribute")};
        }
        const size_t nameBytes = size_t(static_cast<const uint8_t*>(end) - begin);
        at += nameBytes + 1;
        if (nameBytes == 0) {
            break;
        }
        at += 16;
    }
    if (at != value.size()) {
        throw Malformed{"the channel list ends before its attribute"};
    }
}

// The bytes of a value of a type of fixed layout that the library knows; -1 for the other types.
int64_t FixedValueBytes(const std::string& type) {
    static const std::pair<const char*, int64_t> Types[] = {
        {"box2i", 16},   {"box2f", 16},    {"compression", 1}, {"chromaticities", 32},
        {"double", 8},   {"envmap", 1},    {"float", 4},       {"int", 4},
        {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36},       {"m33d", 72},
        {"m44f", 64},    {"m44d", 128},    {"rational", 8},    {"tiledesc", 9},
        {"timecode", 8}, {"v2i", 8},       {"v2f", 8},         {"v2d", 16},
        {"v3i", 12},     {"v3f", 12},      {"v3d", 24},        {"deepImageState", 1},
    };
    for (const auto& [name, bytes] : Types) {
        if (type == name) {
            return bytes;
        }
    }
    return -1;
}

// Strings of a 4-byte size each and their bytes, filling the attribute exactly (the library
// allocates each string's declared size).
void CheckStringVector(const std::vector<uint8_t>& value) {
    size_t at = 0;
    while (at < value.size()) {
        if (value.size() - at < 4) {
            throw Malformed{"a string list runs past its attribute"};
        }
        const int64_t bytes = Int32At(value, at);
        at += 4;
        if (bytes < 0 || uint64_t(bytes) > value.size() - at) {
            throw Malformed{"a string list declares more than its attribute holds"};
        }
        at += size_t(bytes);
    }
}

// A preview image: width and height (4 bytes each), then 4 bytes a pixel, filling the attribute
// exactly (the library allocates the pixels by the declared width and height).
void CheckPreview(HeaderReader& in, int64_t size) {
    if (size < 8) {
        throw Malformed{"a preview image is cut short"};
    }
    const int64_t width = uint32_t(in.int32());
    const int64_t height = uint32_t(in.int32());
    if (SaturatingMul(SaturatingMul(width, height), 4) != size - 8) {
        throw Malformed{"a preview image of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels does not fill its attribute"};
    }
    in.skip(size - 8);
}

int LinesPerChunk(int compression) {
    switch (compression) {
    case 3: // ZIP
    case 5: // PXR24
        return 16;
    case 4: // PIZ
    case 6: // B44
    case 7: // B44A
    case 8: // DWAA
        return 32;
    case 0: // none
    case 1: // RLE
    case 2: // ZIPS
        return 1;
    default: // DWAB; and codes this library does not know: the fewest chunks any method has
        return 256;
    }
}

int64_t CeilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

// Tiles along one axis summed over its levels (level sizes rounded as the mode says).
int64_t TilesAlong(int64_t size, int64_t tile, int64_t levels, bool roundUp) {
    int64_t total = 0;
    for (int64_t l = 0; l < levels; ++l) {
        total = SaturatingAdd(total, CeilDiv(LevelSize(size, l, roundUp), tile));
    }
    return total;
}

// The chunks of a part as its data window, compression and tiles give them; 0 when the header is
// too broken to say (the library refuses it then).
int64_t ComputedChunks(const PartLayout& part, bool tiled) {
    if (!part.dataWindow) {
        return 0;
    }
    const std::vector<int32_t>& w = *part.dataWindow;
    const int64_t width = int64_t(w[2]) - w[0] + 1;
    const int64_t height = int64_t(w[3]) - w[1] + 1;
    if (width <= 0 || height <= 0) {
        return 0;
    }
    if (!tiled) {
        return CeilDiv(height, LinesPerChunk(part.compression));
    }
    if (!part.tiles) {
        return 0;
    }
    const std::vector<uint8_t>& t = *part.tiles;
    const int64_t xSize = uint32_t(Int32At(t, 0));
    const int64_t ySize = uint32_t(Int32At(t, 4));
    if (xSize == 0 || ySize == 0) {
        return 0;
    }
    const int levelMode = t[8] & 0x0F;
    const bool roundUp = (t[8] >> 4) == 1;
    const auto levels = [&](int64_t size) { return LevelCount(size, roundUp); };
    if (levelMode == 1) { // mip-map: one level count for both axes
        const int64_t n = levels(std::max(width, height));
        int64_t total = 0;
        for (int64_t l = 0; l < n; ++l) {
            total =
                SaturatingAdd(total, SaturatingMul(CeilDiv(LevelSize(width, l, roundUp), xSize),
                                                   CeilDiv(LevelSize(height, l, roundUp), ySize)));
        }
        return total;
    }
    if (levelMode == 2) { // rip-map: every pair of x and y levels
        return SaturatingMul(TilesAlong(width, xSize, levels(width), roundUp),
                             TilesAlong(height, ySize, levels(height), roundUp));
    }
    return SaturatingMul(CeilDiv(width, xSize), CeilDiv(height, ySize));
}

PartLayout ReadHeader(HeaderReader& in) {
    PartLayout part;
    for (int64_t attributes = 0;; ++attributes) {
        const std::string name = in.name(MaxNameBytes, "an attribute name");
        if (name.empty()) {
            return part;
        }
        if (attributes == MaxExrAttributes) {
            throw Malformed{"a header of more than " + std::to_string(MaxExrAttributes) +
                            " attributes is more than zarnith-host reads"};
        }
        const std::string type =
            in.name(MaxNameBytes, "the type name of attribute " + ShownText(name));
        const int64_t size = in.int32();
        if (size < 0) {
            throw Malformed{"attribute " + ShownText(name) + " has a negative size"};
        }
        if (size > in.left()) {
            throw Malformed{"attribute " + ShownText(name) + " declares " + std::to_string(size) +
                            " bytes, more than the file holds"};
        }
        if (size > MaxExrAttributeBytes) {
            throw Malformed{"attribute " + ShownText(name) + " of " + std::to_string(size) +
                            " bytes is more than zarnith-host reads"};
        }
        // The library reads a value of a known type by its own layout, not by the declared size:
        // where the two disagree, the rest of its header would not be the one checked here.
        if (const int64_t fixed = FixedValueBytes(type); fixed >= 0 && size != fixed) {
            throw Malformed{"attribute " + ShownText(name) + " of type " + ShownText(type) +
                            " has " + std::to_string(size) + " bytes, not " +
                            std::to_string(fixed)};
        }
        if (type == "chlist") {
            CheckChannelList(in.bytes(size), MaxNameBytes);
        } else if (type == "stringvector") {
            CheckStringVector(in.bytes(size));
        } else if (type == "preview") {
            CheckPreview(in, size);
        } else if (type == "idmanifest") {
            // OpenEXR versions disagree on this layout (a 4- or an 8-byte size field before the
            // compressed data): the library may read 4 bytes past the value and on from there.
            throw Malformed{"attribute " + ShownText(name) +
                            " is an ID manifest (idmanifest), which zarnith-host does not read"};
        } else if (type == "floatvector" && size % 4 != 0) {
            throw Malformed{"attribute " + ShownText(name) + " of type " + ShownText(type) +
                            " cannot have " + std::to_string(size) + " bytes"};
        } else if (name == "dataWindow" && type == "box2i" && size == 16) {
            const std::vector<uint8_t> v = in.bytes(size);
            part.dataWindow =
                std::vector<int32_t>{Int32At(v, 0), Int32At(v, 4), Int32At(v, 8), Int32At(v, 12)};
        } else if (name == "compression" && type == "compression" && size == 1) {
            part.compression = in.byte();
        } else if (name == "tiles" && type == "tiledesc" && size == 9) {
            part.tiles = in.bytes(size);
        } else if (name == "chunkCount" && type == "int" && size == 4) {
            part.chunkCount = in.int32();
        } else if (name == "type" && type == "string" && size <= 64) {
            const std::vector<uint8_t> v = in.bytes(size);
            part.type.assign(v.begin(), v.end());
        } else {
            in.skip(size);
        }
    }
}

ExrHeaderLayout Check(std::FILE* file, int64_t fileSize) {
    HeaderReader in(file, fileSize);
    in.skip(4); // the magic number, checked by the caller
    const uint32_t version = uint32_t(in.int32());
    const bool multiPart = (version & MultiPartFlag) != 0;
    std::vector<PartLayout> parts;
    do {
        if (int64_t(parts.size()) == MaxExrParts) {
            throw Malformed{"more than " + std::to_string(MaxExrParts) +
                            " parts is more than zarnith-host reads"};
        }
        parts.push_back(ReadHeader(in));
    } while (multiPart && in.peek() != 0);
    if (multiPart) {
        in.byte(); // the empty header that ends the list
    }

    int64_t chunks = 0;
    std::vector<int64_t> partChunks;
    for (size_t p = 0; p < parts.size(); ++p) {
        const PartLayout& part = parts[p];
        const bool tiled =
            (version & TiledFlag) != 0 || part.type.find("tile") != std::string::npos;
        if (part.chunkCount && *part.chunkCount < 0) {
            throw Malformed{"part " + std::to_string(p) + " declares a negative chunk count"};
        }
        const int64_t declared = part.chunkCount.value_or(0);
        partChunks.push_back(std::max(declared, ComputedChunks(part, tiled)));
        chunks = SaturatingAdd(chunks, partChunks.back());
    }
    const int64_t tableBytes = SaturatingMul(chunks, OffsetBytes);
    if (tableBytes > in.left()) {
        throw Malformed{"an offset table of " + std::to_string(chunks) +
                        " chunks declares more than the file holds"};
    }
    return {in.position(), chunks, std::move(partChunks)};
}

} // namespace

ExrHeaderLayout CheckExrHeaders(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat status = {};
    if (!file || ::fstat(fileno(file.get()), &status) != 0) {
        throw FileError(path + ": cannot open: " + std::strerror(errno));
    }
    try {
        return Check(file.get(), int64_t(status.st_size));
    } catch (const Malformed& m) {
        throw FileError(path + ": not a readable OpenEXR file (" + m.reason + ")");
    }
}

} // namespace layerio
