// Names and shell-style patterns of names, as `--name` and `--exclude` take them: `*` (any run of
// characters), `?` (one character) and `[...]` (one of a set, `[!...]` none of it), with `\`
// making the next character literal. `\xNN` (two hex digits) is the byte NN, a literal one: the
// form in which the program shows what a terminal would not print as it stands
// (layerio/shown_text.h), so that a name as `names` lists it, `\\` for a backslash included,
// selects that name. The matching is POSIX fnmatch(3) without flags: `*` and `?` match `/` and a
// leading `.` too.
#pragma once

#include <string>

namespace layerio {

// Whether `text` holds an unescaped `*`, `?` or `[`: a pattern rather than a name.
bool IsNamePattern(const std::string& text);
// A name as written without its escapes (`Box\[1]` is `Box[1]`, `a\xE2\x80\x8Bb` is a, U+200B,
// b).
std::string UnescapedName(const std::string& text);
// `name` as `--name` takes it for itself alone: `\`, `*`, `?` and `[` each behind a `\`, so
// that UnescapedName gives it back and no pattern is read into it.
std::string EscapedName(const std::string& name);
// Whether `name` matches `pattern`.
bool MatchesNamePattern(const std::string& pattern, const std::string& name);

} // namespace layerio
