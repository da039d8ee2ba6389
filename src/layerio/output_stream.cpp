/*
 * Collects written bytes in a buffer and passes them to the descriptor when it is full, or on a
 * seek, flush or finish. The first error is kept and makes later writes, seeks and flushes return
 * false at once, so callers may check late; finish() must be called to learn of it, as the
 * destructor only closes the descriptor.
 */
#include "layerio/output_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "layerio/file_error.h"

namespace layerio {
namespace {

// Large enough that a row of pixels or a compressed chunk is mostly one system call.
constexpr size_t BufferBytes = size_t(1) << 16;

} // namespace

OutputStream::OutputStream(const std::string& path, const std::string& shownName)
    : shownName_(shownName) {
    buffer_.reserve(BufferBytes);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        fail("cannot write", errno);
    }
}

OutputStream::~OutputStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Returns false so that callers can return its result. An error of 0 would read as no failure, so
// EIO stands in for it.
bool OutputStream::fail(const char* what, int error) {
    if (error_ == 0) {
        what_ = what;
        error_ = error != 0 ? error : EIO;
    }
    return false;
}

std::string OutputStream::failure() const {
    if (error_ == 0) {
        return {};
    }
    return shownName_ + ": " + what_ + ": " + std::strerror(error_);
}

bool OutputStream::writeBuffer() {
    const char* at = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, at, left);
        // A signal came before any byte was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail("cannot write", n < 0 ? errno : EIO);
        }
        // write() may take only part of the bytes; the loop goes on from there.
        at += n;
        left -= size_t(n);
        start_ += uint64_t(n);
    }
    buffer_.clear();
    return true;
}

bool OutputStream::write(const void* data, size_t size) {
    if (failed()) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A full buffer is written only once more bytes come.
        if (buffer_.size() == BufferBytes && !writeBuffer()) {
            return false;
        }
        const size_t take = std::min(size, BufferBytes - buffer_.size());
        buffer_.insert(buffer_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
    }
    return true;
}

bool OutputStream::seek(uint64_t position) {
    // The buffered bytes belong at the old position, so they must go out before the descriptor
    // moves.
    if (failed() || !writeBuffer()) {
        return false;
    }
    if (position > uint64_t(INT64_MAX) || ::lseek(fd_, off_t(position), SEEK_SET) < 0) {
        return fail("cannot seek", position > uint64_t(INT64_MAX) ? EINVAL : errno);
    }
    start_ = position;
    return true;
}

bool OutputStream::flush() {
    return !failed() && writeBuffer();
}

void OutputStream::finish() {
    if (flush() && ::fsync(fd_) != 0) {
        fail("cannot write", errno);
    }
    if (fd_ >= 0) {
        const int closed = ::close(fd_);
        // Keeps the destructor from closing the descriptor a second time, also when finish()
        // throws.
        fd_ = -1;
        if (closed != 0) {
            fail("cannot write", errno);
        }
    }
    if (failed()) {
        throw FileError(failure());
    }
}

} // namespace layerio
