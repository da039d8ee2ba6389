// Words for a POSIX shell's command line.
#pragma once

#include <string>
#include <vector>

namespace zarnith_host::farm {

// `word` as the shell reads it back unchanged: as it stands when it holds only characters no
// shell treats specially, else in single quotes (a quote inside as '\'').
std::string ShellQuote(const std::string& word);

// The words quoted and joined by spaces.
std::string ShellCommand(const std::vector<std::string>& words);

} // namespace zarnith_host::farm
