// The one way a zarnith-host command fails: an exception whose text names the file or flag at
// fault (a layerio::FileError for the files themselves). main() prints it as one line on standard
// error and exits non-zero.
#pragma once

#include <stdexcept>
#include <string>

namespace zarnith_host {

class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(const std::string& what) : std::runtime_error(what) {}
};

// Exit codes of the program.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;   // an error; no output file was written
inline constexpr int ExitUsage = 2;    // a bad command line
inline constexpr int ExitUnmatted = 3; // the layer has no channel of the chosen kind: the unmatted
                                       // copy was written, as the effect leaves it

} // namespace zarnith_host
