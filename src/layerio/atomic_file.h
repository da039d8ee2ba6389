// Output files written whole or not at all: the writer fills a temporary file beside the target,
// and commit() renames it into place. A file that is never committed is removed, so a failed
// command leaves no partial output (and an existing file of the target's name stays as it was).
// A signal that ends the program must let the destructor run (the program turns SIGINT and
// SIGTERM into a stop); what SIGKILL leaves, the next write of the same target removes.
#pragma once

#include <string>

namespace layerio {

class AtomicFile {
public:
    // Reserves a fresh temporary name in the target's folder; throws FileError naming the
    // target when that folder cannot be written.
    explicit AtomicFile(const std::string& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Where the writer writes.
    const std::string& tempPath() const { return temp_; }
    const std::string& target() const { return target_; }
    // Renames the temporary file to the target; throws FileError when that fails.
    void commit();

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

} // namespace layerio
