// The one way reading or writing a layer file fails: an exception whose text names the file and
// what is wrong with it, ready to be shown as one line.
#pragma once

#include <stdexcept>
#include <string>

namespace layerio {

class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace layerio
