// Text from a file as the program's messages and listings show it: one line of valid UTF-8 that a
// terminal prints as it stands, whatever the file holds.
//
// Printable ASCII and whole, valid UTF-8 characters are kept; every other byte is shown as \xNN
// (two upper-case hex digits): control characters (C0, DEL), the C1 controls U+0080 to U+009F (a
// terminal acts on them too), the invisible format characters (Unicode's category Cf, such as
// U+202E RIGHT-TO-LEFT OVERRIDE, which reorders what a terminal shows after it, U+200B ZERO WIDTH
// SPACE, U+FEFF and U+00AD SOFT HYPHEN, but not the joiners U+200C and U+200D that Persian and
// Indic words need), the line and paragraph separators U+2028 and U+2029, and bytes that are no
// UTF-8 character (a stray continuation byte, a lead byte without its continuation bytes, an
// overlong form, a surrogate, a code point above U+10FFFF). A character is escaped byte by byte
// (U+202E is \xE2\x80\xAE). A backslash is shown as \\ so that an escape cannot be forged. The
// shown form of a name is what --name takes back (layerio/name_pattern.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace layerio {

// The most bytes of a file's text that a message quotes: a longer text is cut on a character
// boundary and ends in "...".
constexpr size_t MaxShownBytes = 120;

// `text` escaped, and cut after at most `maxBytes` bytes of the shown text (not counting the
// "..." that marks a cut). An escape is never split.
std::string ShownText(std::string_view text, size_t maxBytes = MaxShownBytes);

// ShownText(text) in double quotes.
std::string QuotedText(std::string_view text);

// `text` escaped as ShownText does, whole: for listings, where a name is the line's point.
std::string EscapedText(std::string_view text);

// The bytes of the valid UTF-8 character that begins `text`, or 0 when none does.
size_t Utf8CharacterBytes(std::string_view text);

// Whether the code point is shown escaped though it is a valid character: a format character
// (Cf) other than the joiners U+200C and U+200D, or U+2028, U+2029.
bool IsHiddenCharacter(char32_t c);

} // namespace layerio
