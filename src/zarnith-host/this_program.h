// The path of the running program, for command lines it writes for later: a farm task's, and the
// one the viewer offers to copy.
#pragma once

#include <string>

namespace zarnith_host {

// Absolute (from /proc/self/exe; `fallback` made absolute where that cannot be read).
std::string ThisProgram(const char* fallback);

// As a command typed in the working folder finds it: relative to that folder when the program
// lies below it (build/default/bin/zarnith-host), else absolute.
std::string ThisProgramFromHere(const char* fallback);

} // namespace zarnith_host
