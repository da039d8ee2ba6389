// Running another program (the scheduler's commands) and reading what it prints.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarnith_host::farm {

struct ChildResult {
    int exitCode = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// The program's path when `name` is found on the PATH (or is a path to an executable).
std::optional<std::string> FindOnPath(const std::string& name);

// Runs `arguments` (the first found on the PATH) and waits for it to end. `onLine` sees each
// line of its standard output as soon as it is printed. Throws ProgramError when it cannot start.
ChildResult RunChild(const std::vector<std::string>& arguments,
                     const std::function<void(const std::string&)>& onLine = {});

} // namespace zarnith_host::farm
