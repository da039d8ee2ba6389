#include "layerio/exr_chunk_check.h"

#include <ImfHuf.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "layerio/exr_levels.h"
#include "layerio/file_error.h"
#include "layerio/parallel_rows.h"

namespace layerio {
namespace {

// OpenEXR's compression codes.
constexpr int NoCompression = 0;
constexpr int RleCompression = 1;
constexpr int ZipsCompression = 2;
constexpr int ZipCompression = 3;
constexpr int PizCompression = 4;
constexpr int Pxr24Compression = 5;
constexpr int DwaaCompression = 8;
constexpr int DwabCompression = 9;
// The lines of a scanline chunk, by compression (B44 and B44A: 32).
constexpr int LinesPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
// The most bytes one packed byte can stand for: a run of RLE is 2 bytes for up to 128, and
// deflate's longest match is 258 bytes for at least 2 bits (1032 a byte).
constexpr int64_t MaxRleRatio = 64;
constexpr int64_t MaxZlibRatio = 1032;
// PIZ: the bitmap of 16-bit values a chunk holds, 8192 bytes at most.
constexpr int64_t PizBitmapBytes = 8192;
// DWA: a chunk begins with 11 counts of 8 bytes; version 2 then gives its channel rules.
constexpr int64_t DwaCounts = 11;
constexpr int64_t DwaStaticHuffman = 0;
constexpr int64_t DwaDeflate = 1;

bool Known(int compression) {
    return compression >= NoCompression && compression <= DwabCompression;
}

// The bytes are widened to unsigned before the shifts, so a high top byte cannot overflow a signed
// int. FF FF FF FF gives -1, which is why callers test sizes and part numbers for negative values.
int32_t Int32At(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

int64_t Int64At(const uint8_t* p) {
    uint64_t v = 0;
    // Goes from the last byte down so that p[0] ends up lowest. An offset with its top bit set
    // comes out negative and so falls below the tables' end in offsets().
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return int64_t(v);
}

// Reads all the bytes or fails, since pread may return fewer than asked for. It takes the position
// as an argument and leaves the descriptor's own position alone, so the threads of
// checkDecompressed can share fd_.
bool ReadAt(int fd, int64_t at, void* to, size_t bytes) {
    auto* p = static_cast<char*>(to);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, p, bytes, off_t(at));
        // Zero means the end of the file, which is a failure here because bytes are still wanted;
        // only an interrupted call is tried again.
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        p += got;
        at += got;
        bytes -= size_t(got);
    }
    return true;
}

// What OpenEXR's RLE decoder yields from `in`, or -1 when the code runs past its bytes or yields
// more than `limit`: a count byte n >= 0 and a byte repeated n + 1 times, or -n and n bytes.
int64_t RleBytes(const uint8_t* in, int64_t n, int64_t limit) {
    int64_t out = 0;
    while (n > 0) {
        // The cast makes count bytes of 128 and above negative. The bytes 02 41 FE 10 20 read as 3
        // copies of 41, then count -2 and 2 literal bytes: 5 in all.
        const auto count = int8_t(*in++);
        --n;
        // How many input bytes follow the count: 1 for a run, -count for literals. The negation is
        // done in 64 bits, so -128 gives 128. A count with nothing after it fails the next test.
        const int64_t literal = count < 0 ? -int64_t(count) : 1;
        if (literal > n) {
            return -1;
        }
        in += literal;
        n -= literal;
        out += count < 0 ? literal : int64_t(count) + 1;
        // Tested after each run, so counting stops within 128 bytes of the limit however long the
        // input is.
        if (out > limit) {
            return -1;
        }
    }
    return out;
}

// What the zlib stream `in` decompresses to, into `out` (of `limit` bytes, kept for the next
// chunk of the thread), or -1 for a stream that is damaged, ends early or yields more than
// `limit`. libdeflate decompresses a whole buffer at once at about three times zlib's speed, which
// keeps this check a small part of a frame's read.
int64_t InflatedBytes(libdeflate_decompressor* d, const uint8_t* in, size_t n, int64_t limit,
                      std::vector<uint8_t>& out) {
    // The limit is the chunk's raw size, which checkSizes has already held to 1032 times its
    // packed bytes, so a small chunk cannot ask for a huge buffer.
    out.resize(size_t(limit));
    size_t got = 0;
    // Passing `got` lets a stream that yields less than the buffer succeed with its true count;
    // the caller then reports that count. A stream that yields more fails for lack of space.
    const libdeflate_result r = libdeflate_zlib_decompress(d, in, n, out.data(), out.size(), &got);
    return r == LIBDEFLATE_SUCCESS ? int64_t(got) : -1;
}

// One decompressor a thread, freed when the thread's work is done.
struct Decompressor {
    // Null when the allocation fails, which checkDecompressed tests before use; libdeflate's free
    // function accepts null.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
    Decompressor() = default;
    // A copy would free the same decompressor twice.
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

uint16_t UInt16At(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Whether the library's Huffman decoder takes `n` bytes at `in` to exactly `words` 16-bit words
// (into `out`, kept for the thread's next chunk).
bool HuffmanDecodes(const uint8_t* in, int64_t n, int64_t words, std::vector<uint8_t>& out) {
    if (n > INT32_MAX || words > INT32_MAX / 2) {
        return false;
    }
    out.resize(size_t(words) * 2 + 2);
    try {
        Imf::hufUncompress(reinterpret_cast<const char*>(in), int(n),
                           reinterpret_cast<unsigned short*>(out.data()), int(words));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Whether a PIZ chunk of `raw` bytes of pixels is whole as far as it can be told without its
// wavelet: its bitmap within the chunk, then its Huffman code to exactly raw / 2 words.
bool PizDecodes(const uint8_t* in, int64_t n, int64_t raw, std::vector<uint8_t>& out) {
    if (n < 4) {
        return false;
    }
    const int64_t minNonZero = UInt16At(in), maxNonZero = UInt16At(in + 2);
    if (maxNonZero >= PizBitmapBytes) {
        return false;
    }
    int64_t at = 4 + (minNonZero <= maxNonZero ? maxNonZero - minNonZero + 1 : 0);
    if (at + 4 > n) {
        return false;
    }
    const int64_t length = Int32At(in + at);
    at += 4;
    if (length < 0 || length > n - at) {
        return false;
    }
    return HuffmanDecodes(in + at, length, raw / 2, out);
}

// Whether a zlib stream of `n` bytes inflates to exactly `bytes`.
bool InflatesTo(libdeflate_decompressor* d, const uint8_t* in, int64_t n, int64_t bytes,
                std::vector<uint8_t>& out) {
    return InflatedBytes(d, in, size_t(n), bytes, out) == bytes;
}

// DWA's schemes and pixel types as its channel rules code them.
enum DwaScheme { DwaKeptByZlib = 0, DwaDct = 1, DwaRle = 2, DwaSchemes = 3 };
constexpr int PixelTypes = 3; // UINT, HALF, FLOAT

struct DwaRule {
    std::string suffix;
    int scheme = DwaKeptByZlib;
    int type = 0;
    bool anyCase = false;
};

std::string Lower(std::string s) {
    for (char& c : s) {
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return s;
}

// The rules a chunk of version 2 gives (`in`: its rule bytes after their size), or nothing when
// they run past their bytes or name no scheme or type.
std::optional<std::vector<DwaRule>> DwaRules(const uint8_t* in, int64_t n) {
    std::vector<DwaRule> rules;
    int64_t at = 0;
    while (at < n) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(in + at, 0, size_t(n - at)));
        if (end == nullptr || end - in + 2 >= n) {
            return std::nullopt;
        }
        DwaRule r;
        r.suffix.assign(reinterpret_cast<const char*>(in + at), size_t(end - (in + at)));
        const int value = end[1];
        const int csc = (value >> 4) - 1;
        r.scheme = (value >> 2) & 3;
        r.anyCase = (value & 1) != 0;
        r.type = end[2];
        if (csc < -1 || csc >= 3 || r.scheme >= DwaSchemes || r.type >= PixelTypes) {
            return std::nullopt;
        }
        rules.push_back(std::move(r));
        at = end - in + 3;
    }
    return rules;
}

// The rules of a chunk before version 2, which named none.
std::vector<DwaRule> DwaOlderRules() {
    std::vector<DwaRule> rules;
    for (const char* suffix :
         {"r", "red", "g", "grn", "green", "b", "blu", "blue", "y", "by", "ry"}) {
        for (const int type : {1, 2}) {
            rules.push_back({suffix, DwaDct, type, true});
        }
    }
    for (const int type : {0, 1, 2}) {
        rules.push_back({"a", DwaRle, type, true});
    }
    return rules;
}

// The scheme the rules give a channel: that of the last rule its name's last part and its type
// match, else kept by zlib.
int DwaSchemeOf(const std::vector<DwaRule>& rules, const std::string& name, int type) {
    const size_t dot = name.find_last_of('.');
    const std::string suffix = dot == std::string::npos ? name : name.substr(dot + 1);
    int scheme = DwaKeptByZlib;
    for (const DwaRule& r : rules) {
        if (r.type == type && (r.anyCase ? Lower(suffix) == r.suffix : suffix == r.suffix)) {
            scheme = r.scheme;
        }
    }
    return scheme;
}

// Whether a DWA chunk of a tile or lines `width` x `lines` wide, of `channels` and `raw` bytes of
// pixels, is whole as far as it can be told without its DCT: the counts of its header within the
// chunk and what its channels need by their schemes, and each section decoded to its declared
// size (into `out` and `more`, kept for the thread's next chunk).
bool DwaDecodes(libdeflate_decompressor* d, const uint8_t* in, int64_t n, int64_t width,
                int64_t lines, const std::vector<std::pair<std::string, int>>& channels,
                int64_t raw, std::vector<uint8_t>& out, std::vector<uint8_t>& more) {
    if (n < DwaCounts * 8) {
        return false;
    }
    int64_t count[DwaCounts];
    for (int64_t i = 0; i < DwaCounts; ++i) {
        count[i] = Int64At(in + 8 * i);
        if (count[i] < 0) {
            return false;
        }
    }
    const int64_t version = count[0], unknownRaw = count[1], unknownPacked = count[2];
    const int64_t acPacked = count[3], dcPacked = count[4], rlePacked = count[5];
    const int64_t rleCoded = count[6], rleRaw = count[7], acValues = count[8];
    const int64_t dcValues = count[9], acMethod = count[10];
    if (version > 2 || rleCoded > 2 * raw) {
        return false;
    }
    int64_t at = DwaCounts * 8;
    std::vector<DwaRule> rules = DwaOlderRules();
    if (version == 2) {
        if (at + 2 > n) {
            return false;
        }
        const int64_t ruleBytes = UInt16At(in + at);
        if (ruleBytes < 2 || at + ruleBytes > n) {
            return false;
        }
        std::optional<std::vector<DwaRule>> given = DwaRules(in + at + 2, ruleBytes - 2);
        if (!given) {
            return false;
        }
        rules = std::move(*given);
        at += ruleBytes;
    }
    // What the channels need by their schemes: one DC value for each 8 x 8 block of a DCT
    // channel, and at most 63 AC values.
    const int64_t pixels = width * lines;
    int64_t zlibBytes = 0, rleBytes = 0, blocks = 0;
    for (const auto& [name, type] : channels) {
        const int64_t sample = type == 1 ? 2 : 4;
        switch (DwaSchemeOf(rules, name, type)) {
        case DwaDct:
            blocks += (width + 7) / 8 * ((lines + 7) / 8);
            break;
        case DwaRle:
            rleBytes += pixels * sample;
            break;
        default:
            zlibBytes += pixels * sample;
            break;
        }
    }
    if (unknownRaw != zlibBytes || rleRaw != rleBytes || dcValues != blocks ||
        acValues > 63 * blocks) {
        return false;
    }
    // Values declared without a section to hold them would be read from whatever the decoder's
    // buffers held.
    if ((unknownRaw > 0 && unknownPacked == 0) || (acValues > 0 && acPacked == 0) ||
        (dcValues > 0 && dcPacked == 0) || (rleRaw > 0 && rlePacked == 0)) {
        return false;
    }
    const int64_t sections[] = {unknownPacked, acPacked, dcPacked, rlePacked};
    int64_t end = at;
    for (const int64_t s : sections) {
        if (s > n) {
            return false;
        }
        end += s;
    }
    if (end > n) {
        return false;
    }
    const uint8_t* unknown = in + at;
    const uint8_t* ac = unknown + unknownPacked;
    const uint8_t* dc = ac + acPacked;
    const uint8_t* rle = dc + dcPacked;
    if (unknownPacked > 0 && !InflatesTo(d, unknown, unknownPacked, unknownRaw, out)) {
        return false;
    }
    if (acPacked > 0) {
        const bool whole = acMethod == DwaStaticHuffman
                               ? HuffmanDecodes(ac, acPacked, acValues, out)
                           : acMethod == DwaDeflate ? InflatesTo(d, ac, acPacked, 2 * acValues, out)
                                                    : false;
        if (!whole) {
            return false;
        }
    }
    if (dcPacked > 0 && !InflatesTo(d, dc, dcPacked, 2 * dcValues, out)) {
        return false;
    }
    if (rleRaw > 0) {
        if (!InflatesTo(d, rle, rlePacked, rleCoded, more) ||
            RleBytes(more.data(), rleCoded, rleRaw) != rleRaw) {
            return false;
        }
    }
    return true;
}

} // namespace

// parts_ is sized from layouts_, not from the moved-from argument, so layouts_ must stay declared
// before parts_ in the class.
ExrChunkCheck::ExrChunkCheck(std::string path, int64_t tablesAt, bool multiPart,
                             std::vector<ExrPartLayout> parts)
    : path_(std::move(path)), tablesAt_(tablesAt), multiPart_(multiPart),
      layouts_(std::move(parts)), parts_(layouts_.size()) {}

ExrChunkCheck::~ExrChunkCheck() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int ExrChunkCheck::linesPerChunk(int part) const {
    const ExrPartLayout& l = layouts_[size_t(part)];
    if (l.tiled) {
        return int(l.tileY);
    }
    return Known(l.compression) ? LinesPerChunk[l.compression] : 1;
}

void ExrChunkCheck::damaged(int part, const std::string& chunk, const std::string& what) const {
    const std::string where = multiPart_ ? "part " + std::to_string(part) + ", " : "";
    throw FileError(path_ + ": damaged or incomplete pixel data (" + where + chunk + ": " + what +
                    ")");
}

// Walks the chunks by their packed sizes and ends quietly at the first header that cannot be read
// or makes no sense. Scanline places not reached keep offset 0, which readScanlineChunk reports as
// missing.
void ExrChunkCheck::findChunksInOrder() {
    // Set before the walk, so a walk that ends early is not repeated for the next bad offset or
    // part.
    walkedDone_ = true;
    walked_.assign(layouts_.size(), {});
    walkedTiles_.assign(layouts_.size(), {});
    int64_t at = tablesAt_;
    for (size_t p = 0; p < layouts_.size(); ++p) {
        at += 8 * layouts_[p].chunks;
        walked_[p].assign(layouts_[p].tiled ? 0 : size_t(layouts_[p].chunks), 0);
    }
    const int64_t partBytes = multiPart_ ? 4 : 0;
    while (true) {
        // Room for the longest header: a part number of 4 bytes and a tile's 20.
        uint8_t head[24];
        // Only the bytes common to both kinds are read at first, because the part number decides
        // whether the header is a tile's longer one.
        if (!ReadAt(fd_, at, head, size_t(partBytes + 8))) {
            return;
        }
        const int32_t part = multiPart_ ? Int32At(head) : 0;
        if (part < 0 || size_t(part) >= layouts_.size()) {
            return;
        }
        const ExrPartLayout& l = layouts_[size_t(part)];
        const int64_t headBytes = partBytes + (l.tiled ? 20 : 8);
        if (l.tiled && !ReadAt(fd_, at, head, size_t(headBytes))) {
            return;
        }
        // The packed size is the last field of either kind of header.
        const int64_t packed = Int32At(head + headBytes - 4);
        // Keeps the next position within the file. As it also grows by at least the header's bytes
        // each time, the loop must end.
        if (packed < 0 || packed > size_ - at - headBytes) {
            return;
        }
        if (l.tiled) {
            walkedTiles_[size_t(part)].push_back(at);
        } else {
            const int64_t line = int64_t(Int32At(head + partBytes)) - l.minY;
            const int lines = linesPerChunk(part);
            if (line >= 0 && line % lines == 0 && line / lines < l.chunks &&
                walked_[size_t(part)][size_t(line / lines)] == 0) {
                walked_[size_t(part)][size_t(line / lines)] = at;
            }
        }
        at += headBytes + packed;
    }
}

// Gives the file positions of the part's chunks. Tables lie one after the other in part order, so
// the start of this one is the sum of those before it, at 8 bytes a chunk.
std::vector<int64_t> ExrChunkCheck::offsets(int part) {
    int64_t tableAt = tablesAt_;
    int64_t tablesEnd = tablesAt_;
    for (size_t p = 0; p < layouts_.size(); ++p) {
        tableAt += p < size_t(part) ? 8 * layouts_[p].chunks : 0;
        tablesEnd += 8 * layouts_[p].chunks;
    }
    const ExrPartLayout& l = layouts_[size_t(part)];
    std::vector<uint8_t> table(size_t(8 * l.chunks));
    if (!ReadAt(fd_, tableAt, table.data(), table.size())) {
        throw FileError(path_ + ": damaged or incomplete pixel data (the offset table is cut "
                                "short)");
    }
    std::vector<int64_t> found(size_t(l.chunks));
    bool whole = true;
    for (size_t i = 0; i < found.size(); ++i) {
        const int64_t offset = Int64At(&table[8 * i]);
        // An offset before the tables' end would point into headers or tables, and one past size_
        // - 8 leaves no room for even the shortest chunk header.
        if (offset < tablesEnd || offset > size_ - 8) {
            if (!walkedDone_) {
                findChunksInOrder();
            }
            whole = false;
            // For scanline parts only the bad entries are replaced. The 0 for a tile is never
            // returned, since the walked list takes the table's place.
            found[i] = l.tiled ? 0 : walked_[size_t(part)][i];
        } else {
            found[i] = offset;
        }
    }
    // A tiled part's damaged table: every tile found in order stands in for it.
    if (l.tiled && !whole) {
        return walkedTiles_[size_t(part)];
    }
    return found;
}

ExrChunkCheck::Chunk ExrChunkCheck::readScanlineChunk(int part, int64_t at, int32_t y) const {
    const ExrPartLayout& l = layouts_[size_t(part)];
    const int64_t partBytes = multiPart_ ? 4 : 0;
    Chunk c;
    c.firstLine = y;
    c.lastLine = int32_t(std::min<int64_t>(l.maxY, int64_t(y) + linesPerChunk(part) - 1));
    c.name = c.lastLine == y ? "line " + std::to_string(y)
                             : "lines " + std::to_string(y) + " to " + std::to_string(c.lastLine);
    uint8_t head[12];
    if (at == 0 || !ReadAt(fd_, at, head, size_t(partBytes + 8))) {
        damaged(part, c.name, "no chunk holds them");
    }
    if (multiPart_ && Int32At(head) != part) {
        damaged(part, c.name, "their chunk belongs to part " + std::to_string(Int32At(head)));
    }
    if (Int32At(head + partBytes) != y) {
        damaged(part, c.name,
                "their chunk holds line " + std::to_string(Int32At(head + partBytes)));
    }
    c.data = at + partBytes + 8;
    c.packed = Int32At(head + partBytes + 4);
    c.width = int64_t(l.maxX) - l.minX + 1;
    c.lines = int64_t(c.lastLine) - y + 1;
    c.raw = c.lines * c.width * l.pixelBytes;
    return c;
}

ExrChunkCheck::Chunk ExrChunkCheck::readTileChunk(int part, int64_t at) const {
    const ExrPartLayout& l = layouts_[size_t(part)];
    const int64_t partBytes = multiPart_ ? 4 : 0;
    uint8_t head[24];
    if (!ReadAt(fd_, at, head, size_t(partBytes + 20))) {
        damaged(part, "a tile", "its chunk is cut short");
    }
    if (multiPart_ && Int32At(head) != part) {
        damaged(part, "a tile", "its chunk belongs to part " + std::to_string(Int32At(head)));
    }
    const int64_t tx = Int32At(head + partBytes), ty = Int32At(head + partBytes + 4);
    const int64_t lx = Int32At(head + partBytes + 8), ly = Int32At(head + partBytes + 12);
    Chunk c;
    c.name = "tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ") of level (" +
             std::to_string(lx) + ", " + std::to_string(ly) + ")";
    const int64_t width = int64_t(l.maxX) - l.minX + 1, height = int64_t(l.maxY) - l.minY + 1;
    const bool levelKnown =
        lx >= 0 && ly >= 0 &&
        (l.levelMode == 0 ? lx == 0 && ly == 0
         : l.levelMode == 1
             ? lx == ly && lx < LevelCount(std::max(width, height), l.roundUp)
             : lx < LevelCount(width, l.roundUp) && ly < LevelCount(height, l.roundUp));
    if (!levelKnown) {
        damaged(part, c.name, "the part has no such level");
    }
    const int64_t levelWidth = LevelSize(width, lx, l.roundUp);
    const int64_t levelHeight = LevelSize(height, ly, l.roundUp);
    if (tx < 0 || ty < 0 || tx * l.tileX >= levelWidth || ty * l.tileY >= levelHeight) {
        damaged(part, c.name, "the level has no such tile");
    }
    const int64_t tileWidth = std::min(l.tileX, levelWidth - tx * l.tileX);
    const int64_t tileHeight = std::min(l.tileY, levelHeight - ty * l.tileY);
    if (lx == 0 && ly == 0) {
        c.firstLine = int32_t(l.minY + ty * l.tileY);
        c.lastLine = int32_t(c.firstLine + tileHeight - 1);
    }
    c.data = at + partBytes + 20;
    c.packed = Int32At(head + partBytes + 16);
    c.width = tileWidth;
    c.lines = tileHeight;
    c.raw = tileWidth * tileHeight * l.pixelBytes;
    return c;
}

void ExrChunkCheck::checkSizes(int part, const Chunk& c) const {
    const ExrPartLayout& l = layouts_[size_t(part)];
    const std::string declares = "a chunk of " + std::to_string(c.packed) + " bytes ";
    if (c.packed < 0 || c.packed > size_ - c.data) {
        damaged(part, c.name, declares + "where the file holds " + std::to_string(size_ - c.data));
    }
    // What the chunk's method must make of its packed bytes where it is compressed, and the
    // most it can make of each: its pixels for RLE and zlib, PXR24's packing for PXR24.
    int64_t unpacked = 0;
    int64_t ratio = 0;
    switch (l.compression) {
    case RleCompression:
        unpacked = c.raw;
        ratio = MaxRleRatio;
        break;
    case ZipsCompression:
    case ZipCompression:
        unpacked = c.raw;
        ratio = MaxZlibRatio;
        break;
    case Pxr24Compression:
        unpacked = c.width * c.lines * l.pxr24Bytes;
        ratio = MaxZlibRatio;
        break;
    default:
        break;
    }
    const bool stored = c.packed == c.raw;
    if (c.packed > c.raw || (l.compression == NoCompression && !stored) ||
        (!stored && ratio > 0 && unpacked > c.packed * ratio)) {
        damaged(part, c.name, declares + "for " + std::to_string(c.raw) + " bytes of pixels");
    }
}

void ExrChunkCheck::checkDeclared(int part) {
    Part& state = parts_[size_t(part)];
    const ExrPartLayout& l = layouts_[size_t(part)];
    // A part of unknown compression leaves declaredChecked false, which makes checkDecompressed
    // skip it too.
    if (state.declaredChecked || !Known(l.compression)) {
        return;
    }
    // Opened at the first part that needs it and kept for later parts and for checkDecompressed.
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status = {};
        if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
            throw FileError(path_ + ": cannot open: " + std::strerror(errno));
        }
        size_ = int64_t(status.st_size);
    }
    const std::vector<int64_t> at = offsets(part);
    // An earlier call that threw may have left some chunks behind.
    state.chunks.clear();
    state.chunks.reserve(at.size());
    for (size_t i = 0; i < at.size(); ++i) {
        Chunk c = l.tiled ? readTileChunk(part, at[i])
                          : readScanlineChunk(part, at[i],
                                              int32_t(l.minY + int64_t(i) * linesPerChunk(part)));
        checkSizes(part, c);
        c.verified = c.packed == c.raw; // stored as they are
        state.chunks.push_back(std::move(c));
    }
    // Reached only when every chunk has passed, so a part that failed is checked again, and fails
    // again, at the next call.
    state.declaredChecked = true;
}

void ExrChunkCheck::checkDecompressed(int part, int32_t y0, int32_t y1) {
    Part& state = parts_[size_t(part)];
    const ExrPartLayout& l = layouts_[size_t(part)];
    if (!state.declaredChecked) {
        return;
    }
    std::vector<Chunk*> pending;
    int64_t rawBytes = 0;
    for (Chunk& c : state.chunks) {
        if (!c.verified && c.firstLine <= y1 && c.lastLine >= y0) {
            pending.push_back(&c);
            rawBytes += c.raw;
        }
    }
    if (pending.empty()) {
        return;
    }
    std::mutex mutex;
    std::optional<std::pair<size_t, std::string>> fault; // the first chunk's, by its place
    // Past the first fault found, later chunks are not checked: the file is refused anyway.
    std::atomic<size_t> firstFault{pending.size()};
    const int32_t perChunk =
        int32_t(std::min<int64_t>(rawBytes / int64_t(pending.size()) / 4, INT32_MAX));
    ForEachRowBlock(int32_t(pending.size()), perChunk, [&](int32_t begin, int32_t end) {
        std::vector<uint8_t> packed;
        std::vector<uint8_t> unpacked;
        std::vector<uint8_t> more;
        Decompressor decompressor;
        for (int32_t i = begin; i < end && size_t(i) < firstFault.load(); ++i) {
            const Chunk& c = *pending[size_t(i)];
            packed.resize(size_t(c.packed));
            const bool read = ReadAt(fd_, c.data, packed.data(), packed.size()) &&
                              (l.compression == RleCompression || decompressor.d != nullptr);
            // The bytes it decompresses to where that is all the method tells (-1: damaged),
            // else whether it decodes whole.
            int64_t got = -1;
            int64_t want = c.raw;
            bool whole = false;
            if (read) {
                switch (l.compression) {
                case RleCompression:
                    got = RleBytes(packed.data(), c.packed, c.raw);
                    break;
                case ZipsCompression:
                case ZipCompression:
                    got = InflatedBytes(decompressor.d, packed.data(), packed.size(), c.raw,
                                        unpacked);
                    break;
                case Pxr24Compression:
                    want = c.width * c.lines * l.pxr24Bytes;
                    got =
                        InflatedBytes(decompressor.d, packed.data(), packed.size(), want, unpacked);
                    break;
                case PizCompression:
                    whole = PizDecodes(packed.data(), c.packed, c.raw, unpacked);
                    break;
                case DwaaCompression:
                case DwabCompression:
                    whole = DwaDecodes(decompressor.d, packed.data(), c.packed, c.width, c.lines,
                                       l.channels, c.raw, unpacked, more);
                    break;
                default: // B44, B44A: nothing to tell without decoding
                    whole = true;
                    break;
                }
            }
            const bool bytesTold =
                l.compression == RleCompression || l.compression == ZipsCompression ||
                l.compression == ZipCompression || l.compression == Pxr24Compression;
            if (bytesTold ? got != want : !whole) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!fault || size_t(i) < fault->first) {
                    const std::string pixels = std::to_string(c.raw) + " bytes of pixels";
                    const std::string packing =
                        l.compression == Pxr24Compression
                            ? "the " + std::to_string(want) + " bytes PXR24 makes of its "
                            : "its ";
                    fault = {size_t(i), !bytesTold || got < 0
                                            ? "a chunk that does not decompress to its " + pixels
                                            : "a chunk that decompresses to " +
                                                  std::to_string(got) + " of " + packing + pixels};
                    firstFault = size_t(i);
                }
            }
        }
    });
    if (fault) {
        damaged(part, pending[fault->first]->name, fault->second);
    }
    for (Chunk* c : pending) {
        c->verified = true;
    }
}

} // namespace layerio
