// An output file written through a descriptor of our own that keeps the first failure of any write,
// seek, flush, fsync or close. The libraries that encode our files write through it (OpenEXR
// through ExrOutputStream, libpng through callbacks), and finish() turns a failure into the one
// error the command reports, so that a full disk or a file-size limit is never taken for success,
// also where a library swallows the error (OpenEXR writes its offset table in a destructor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace layerio {

class OutputStream {
public:
    // Opens `path` for writing (truncating it); errors name `shownName`, the file the user asked
    // for. A failure to open is kept like any other and reported by finish().
    OutputStream(const std::string& path, const std::string& shownName);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Each returns false once anything has failed (and then does nothing).
    bool write(const void* data, size_t size);
    bool seek(uint64_t position);
    bool flush();
    uint64_t tell() const { return start_ + buffer_.size(); }

    bool failed() const { return error_ != 0; }
    // "<shown name>: cannot write: <the system's reason>" for the first failure; empty if none.
    std::string failure() const;

    // Writes what is buffered, fsyncs and closes the file. Throws FileError with failure() when
    // that or anything before it failed.
    void finish();

private:
    bool fail(const char* what, int error);
    bool writeBuffer();

    std::string shownName_;
    int fd_ = -1;
    uint64_t start_ = 0; // the file position of buffer_[0]
    std::vector<char> buffer_;
    const char* what_ = "";
    int error_ = 0;
};

} // namespace layerio
