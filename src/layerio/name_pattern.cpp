/*
 * Works byte by byte on names and patterns in which a backslash hides the next character. A caller
 * asks first whether a text is a pattern: a pattern goes to fnmatch after its hex escapes are
 * rewritten, a plain name is unescaped and can be compared directly. The scans here step over an
 * escape as one unit, so they agree on which characters are literal.
 */
#include "layerio/name_pattern.h"

#include <fnmatch.h>

namespace layerio {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The byte of the escape "\xNN" at `at` (the backslash), or -1 when none begins there.
int EscapedByte(const std::string& text, size_t at) {
    if (at + 3 >= text.size() || text[at] != '\\' || text[at + 1] != 'x') {
        return -1;
    }
    const int high = HexDigit(text[at + 2]);
    const int low = HexDigit(text[at + 3]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// `pattern` with each "\xNN" as the byte it stands for, escaped for fnmatch where it is ASCII
// (a byte that is "*", "?", "[" or "\" stays a literal character).
std::string FnmatchPattern(const std::string& pattern) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (const int byte = EscapedByte(pattern, i); byte >= 0) {
            // fnmatch knows no hex escapes, so `\x2A` becomes `\*`, a literal star. Bytes from
            // 0x80 up go in bare, as they may be parts of one multibyte character.
            if (byte < 0x80) {
                out += '\\';
            }
            out += char(byte);
            i += 3;
        } else if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            // The pair is copied whole so that its second character starts no escape: in `\\x41`
            // the second backslash is consumed here and `x41` stays plain text.
            out += pattern.substr(i, 2);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace

bool IsNamePattern(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '*' || text[i] == '?' || text[i] == '[') {
            return true;
        }
    }
    return false;
}

std::string UnescapedName(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (const int byte = EscapedByte(text, i); byte >= 0) {
            out += char(byte);
            i += 3;
            continue;
        }
        // A lone backslash at the end has nothing to escape and is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

std::string EscapedName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c == '\\' || c == '*' || c == '?' || c == '[') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

bool MatchesNamePattern(const std::string& pattern, const std::string& name) {
    return fnmatch(FnmatchPattern(pattern).c_str(), name.c_str(), 0) == 0;
}

} // namespace layerio
