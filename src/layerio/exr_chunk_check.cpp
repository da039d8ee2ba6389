#include "layerio/exr_chunk_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "layerio/file_error.h"
#include "layerio/parallel_rows.h"

namespace layerio {
namespace {

constexpr int NoCompression = 0;
constexpr int RleCompression = 1;
constexpr int ZipCompression = 3; // ZIPS (2) is a line a chunk, as none and RLE
// The most bytes one packed byte can stand for: a run of RLE is 2 bytes for up to 128, and
// deflate's longest match is 258 bytes for at least 2 bits (1032 a byte).
constexpr int64_t MaxRleRatio = 64;
constexpr int64_t MaxZlibRatio = 1032;

bool Known(int compression) {
    return compression >= NoCompression && compression <= ZipCompression;
}

int32_t Int32At(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

int64_t Int64At(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return int64_t(v);
}

bool ReadAt(int fd, int64_t at, void* to, size_t bytes) {
    auto* p = static_cast<char*>(to);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, p, bytes, off_t(at));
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
        const auto count = int8_t(*in++);
        --n;
        const int64_t literal = count < 0 ? -int64_t(count) : 1;
        if (literal > n) {
            return -1;
        }
        in += literal;
        n -= literal;
        out += count < 0 ? literal : int64_t(count) + 1;
        if (out > limit) {
            return -1;
        }
    }
    return out;
}

// What zlib inflates `in` to (counted, not kept), or -1 for a stream that is damaged, ends early
// or yields more than `limit`.
int64_t InflatedBytes(const uint8_t* in, size_t n, int64_t limit) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) {
        return -1;
    }
    uint8_t window[1 << 16];
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = uInt(n);
    int64_t out = 0;
    int result = Z_OK;
    while (result == Z_OK && out <= limit) {
        s.next_out = window;
        s.avail_out = sizeof window;
        result = inflate(&s, Z_NO_FLUSH);
        out += int64_t(sizeof window - s.avail_out);
    }
    inflateEnd(&s);
    return result == Z_STREAM_END && out <= limit ? out : -1;
}

} // namespace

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
    return layouts_[size_t(part)].compression == ZipCompression ? 16 : 1;
}

void ExrChunkCheck::damaged(int part, int32_t y, const std::string& what) const {
    const std::string where = multiPart_ ? "part " + std::to_string(part) + ", " : "";
    const int32_t last = std::min(layouts_[size_t(part)].maxY, y + linesPerChunk(part) - 1);
    const std::string lines = last == y
                                  ? "line " + std::to_string(y)
                                  : "lines " + std::to_string(y) + " to " + std::to_string(last);
    throw FileError(path_ + ": damaged or incomplete pixel data (" + where + lines + ": " + what +
                    ")");
}

void ExrChunkCheck::findChunksInOrder() {
    walkedDone_ = true;
    walked_.assign(layouts_.size(), {});
    int64_t at = tablesAt_;
    for (const ExrPartLayout& l : layouts_) {
        at += 8 * l.chunks;
    }
    for (size_t p = 0; p < layouts_.size(); ++p) {
        walked_[p].assign(size_t(layouts_[p].chunks), 0);
    }
    while (true) {
        uint8_t head[24];
        const int64_t partBytes = multiPart_ ? 4 : 0;
        if (!ReadAt(fd_, at, head, size_t(partBytes + 8))) {
            return;
        }
        const int32_t part = multiPart_ ? Int32At(head) : 0;
        if (part < 0 || size_t(part) >= layouts_.size()) {
            return;
        }
        const ExrPartLayout& l = layouts_[size_t(part)];
        int64_t headBytes = partBytes + 8;
        int64_t packed = Int32At(head + partBytes + 4);
        if (l.tiled) { // tile x, y, level x, y, then the size
            headBytes = partBytes + 20;
            if (!ReadAt(fd_, at, head, size_t(headBytes))) {
                return;
            }
            packed = Int32At(head + partBytes + 16);
        }
        if (packed < 0 || packed > size_ - at - headBytes) {
            return;
        }
        if (!l.tiled) {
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
    for (size_t i = 0; i < found.size(); ++i) {
        const int64_t offset = Int64At(&table[8 * i]);
        if (offset < tablesEnd || offset > size_ - 8) {
            if (!walkedDone_) {
                findChunksInOrder();
            }
            found[i] = walked_[size_t(part)][i];
        } else {
            found[i] = offset;
        }
    }
    return found;
}

void ExrChunkCheck::checkDeclared(int part) {
    Part& state = parts_[size_t(part)];
    const ExrPartLayout& l = layouts_[size_t(part)];
    if (state.declaredChecked || l.tiled || !Known(l.compression)) {
        return;
    }
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status = {};
        if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
            throw FileError(path_ + ": cannot open: " + std::strerror(errno));
        }
        size_ = int64_t(status.st_size);
    }
    const std::vector<int64_t> at = offsets(part);
    const int lines = linesPerChunk(part);
    const int64_t partBytes = multiPart_ ? 4 : 0;
    state.chunks.clear();
    state.chunks.reserve(at.size());
    for (size_t i = 0; i < at.size(); ++i) {
        const int32_t y = int32_t(l.minY + int64_t(i) * lines);
        uint8_t head[12];
        if (at[i] == 0 || !ReadAt(fd_, at[i], head, size_t(partBytes + 8))) {
            damaged(part, y, "no chunk holds them");
        }
        if (multiPart_ && Int32At(head) != part) {
            damaged(part, y, "their chunk belongs to part " + std::to_string(Int32At(head)));
        }
        if (Int32At(head + partBytes) != y) {
            damaged(part, y, "their chunk holds line " + std::to_string(Int32At(head + partBytes)));
        }
        Chunk c;
        c.y = y;
        c.data = at[i] + partBytes + 8;
        c.packed = Int32At(head + partBytes + 4);
        c.raw = int64_t(std::min<int64_t>(lines, int64_t(l.maxY) - y + 1)) * l.lineBytes;
        const std::string declares = "a chunk of " + std::to_string(c.packed) + " bytes ";
        if (c.packed < 0 || c.packed > size_ - c.data) {
            damaged(part, y, declares + "where the file holds " + std::to_string(size_ - c.data));
        }
        const int64_t ratio = l.compression == RleCompression ? MaxRleRatio : MaxZlibRatio;
        if (c.packed > c.raw || (l.compression == NoCompression && c.packed != c.raw) ||
            c.raw > c.packed * ratio) {
            damaged(part, y, declares + "for " + std::to_string(c.raw) + " bytes of lines");
        }
        c.verified = c.packed == c.raw; // stored as they are
        state.chunks.push_back(c);
    }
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
        if (!c.verified && c.y <= y1 && c.y + linesPerChunk(part) - 1 >= y0) {
            pending.push_back(&c);
            rawBytes += c.raw;
        }
    }
    if (pending.empty()) {
        return;
    }
    std::mutex mutex;
    std::optional<std::pair<int32_t, std::string>> fault;
    const int32_t perChunk =
        int32_t(std::min<int64_t>(rawBytes / int64_t(pending.size()) / 4, INT32_MAX));
    ForEachRowBlock(int32_t(pending.size()), perChunk, [&](int32_t begin, int32_t end) {
        std::vector<uint8_t> packed;
        for (int32_t i = begin; i < end; ++i) {
            const Chunk& c = *pending[size_t(i)];
            packed.resize(size_t(c.packed));
            int64_t got = -1;
            if (ReadAt(fd_, c.data, packed.data(), packed.size())) {
                got = l.compression == RleCompression
                          ? RleBytes(packed.data(), c.packed, c.raw)
                          : InflatedBytes(packed.data(), packed.size(), c.raw);
            }
            if (got != c.raw) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!fault || c.y < fault->first) {
                    fault = {c.y, got < 0
                                      ? "a chunk that does not decompress to its " +
                                            std::to_string(c.raw) + " bytes of lines"
                                      : "a chunk that decompresses to " + std::to_string(got) +
                                            " of its " + std::to_string(c.raw) + " bytes of lines"};
                }
            }
        }
    });
    if (fault) {
        damaged(part, fault->first, fault->second);
    }
    for (Chunk* c : pending) {
        c->verified = true;
    }
}

} // namespace layerio
