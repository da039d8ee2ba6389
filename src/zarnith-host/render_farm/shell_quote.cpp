/*
 * Quotes words for a POSIX shell, leaving plain ones readable.
 */
#include "zarnith-host/render_farm/shell_quote.h"

namespace zarnith_host::farm {

std::string ShellQuote(const std::string& word) {
    // An empty word must be quoted as '', or the shell would drop the argument.
    bool plain = !word.empty();
    for (const char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string("-_./=,:+@").find(c) != std::string::npos;
        plain = plain && safe;
    }
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string ShellCommand(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // A quoted word is never empty, so an empty line can only mean the first word.
        if (!line.empty()) {
            line += ' ';
        }
        line += ShellQuote(word);
    }
    return line;
}

} // namespace zarnith_host::farm
