// How the program shows text from a file: escaped so that a terminal prints it as it stands (the
// invisible format characters too, checked at each end of their ranges), and cut on a character
// boundary. UTF-8's lead bytes E0, ED, F0 and F4 allow a narrower range of second bytes than the
// others (overlong forms, surrogates, code points above U+10FFFF): each is checked on both sides
// of its limit, and every cut falls before a character that does not fit.
#include <gtest/gtest.h>

#include <string>

#include "layerio/shown_text.h"

namespace {

struct ShownCase {
    const char* what;
    std::string text;
    size_t maxBytes;
    std::string shown;
};

TEST(ShownText, EscapesWhatIsNoPrintableUtf8AndCutsOnBoundaries) {
    const size_t whole = 1000;
    const ShownCase cases[] = {
        {"printable ASCII", "Sphere_A 1.5", whole, "Sphere_A 1.5"},
        {"a two-byte character", "sc\xC3\xA8ne", whole, "sc\xC3\xA8ne"},
        {"a terminal's escape sequence", "\x1B[2J", whole, "\\x1B[2J"},
        {"a forged line", "a\nb\tc\r", whole, "a\\x0Ab\\x09c\\x0D"},
        {"DEL", "\x7F", whole, "\\x7F"},
        {"a backslash, so that no escape is forged", "a\\x41", whole, "a\\\\x41"},
        {"a C1 control (U+0085)", "\xC2\x85", whole, "\\xC2\\x85"},
        {"the first character after the C1 controls (U+00A0)", "\xC2\xA0", whole, "\xC2\xA0"},
        // Invisible format characters (Cf) and the line and paragraph separators, byte by byte;
        // the code points beside each range, and the joiners, are kept.
        {"U+00AC, before the soft hyphen", "\xC2\xAC", whole, "\xC2\xAC"},
        {"U+00AD SOFT HYPHEN",
         "a\xC2\xAD"
         "b",
         whole, "a\\xC2\\xADb"},
        {"U+0600 ARABIC NUMBER SIGN", "\xD8\x80", whole, "\\xD8\\x80"},
        {"U+0606, after it", "\xD8\x86", whole, "\xD8\x86"},
        {"U+200B ZERO WIDTH SPACE", "\xE2\x80\x8B", whole, "\\xE2\\x80\\x8B"},
        {"U+200C ZERO WIDTH NON-JOINER", "\xE2\x80\x8C", whole, "\xE2\x80\x8C"},
        {"U+200D ZERO WIDTH JOINER", "\xE2\x80\x8D", whole, "\xE2\x80\x8D"},
        {"U+200E LEFT-TO-RIGHT MARK", "\xE2\x80\x8E", whole, "\\xE2\\x80\\x8E"},
        {"U+2027, before the separators", "\xE2\x80\xA7", whole, "\xE2\x80\xA7"},
        {"U+2028 LINE SEPARATOR", "\xE2\x80\xA8", whole, "\\xE2\\x80\\xA8"},
        {"U+2029 PARAGRAPH SEPARATOR", "\xE2\x80\xA9", whole, "\\xE2\\x80\\xA9"},
        {"U+202E RIGHT-TO-LEFT OVERRIDE",
         "ab\xE2\x80\xAE"
         "cd",
         whole, "ab\\xE2\\x80\\xAEcd"},
        {"U+202F, after it", "\xE2\x80\xAF", whole, "\xE2\x80\xAF"},
        {"U+2065, between the ranges", "\xE2\x81\xA5", whole, "\xE2\x81\xA5"},
        {"U+2066 LEFT-TO-RIGHT ISOLATE", "\xE2\x81\xA6", whole, "\\xE2\\x81\\xA6"},
        {"U+2069 POP DIRECTIONAL ISOLATE", "\xE2\x81\xA9", whole, "\\xE2\\x81\\xA9"},
        {"U+FEFF ZERO WIDTH NO-BREAK SPACE", "\xEF\xBB\xBF", whole, "\\xEF\\xBB\\xBF"},
        {"U+E0001 LANGUAGE TAG", "\xF3\xA0\x80\x81", whole, "\\xF3\\xA0\\x80\\x81"},
        {"U+E007F CANCEL TAG", "\xF3\xA0\x81\xBF", whole, "\\xF3\\xA0\\x81\\xBF"},
        {"U+E0080, after the tags", "\xF3\xA0\x82\x80", whole, "\xF3\xA0\x82\x80"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         whole, "a\\x80b"},
        {"an overlong two-byte form", "\xC0\x80", whole, "\\xC0\\x80"},
        {"E0 below its range: overlong", "\xE0\x9F\xBF", whole, "\\xE0\\x9F\\xBF"},
        {"E0 at its range's start (U+0800)", "\xE0\xA0\x80", whole, "\xE0\xA0\x80"},
        {"ED at its range's end (U+D7FF)", "\xED\x9F\xBF", whole, "\xED\x9F\xBF"},
        {"ED above its range: a surrogate", "\xED\xA0\x80", whole, "\\xED\\xA0\\x80"},
        {"F0 below its range: overlong", "\xF0\x8F\xBF\xBF", whole, "\\xF0\\x8F\\xBF\\xBF"},
        {"F0 at its range's start (U+10000)", "\xF0\x90\x80\x80", whole, "\xF0\x90\x80\x80"},
        {"F4 at its range's end (U+10FFFF)", "\xF4\x8F\xBF\xBF", whole, "\xF4\x8F\xBF\xBF"},
        {"F4 above its range", "\xF4\x90\x80\x80", whole, "\\xF4\\x90\\x80\\x80"},
        {"F5, no lead byte", "\xF5\x80", whole, "\\xF5\\x80"},
        {"a lead byte cut short by the text's end", "a\xE2\x82", whole, "a\\xE2\\x82"},
        {"a lead byte followed by no continuation",
         "\xE2"
         "ab",
         whole,
         "\\xE2"
         "ab"},
        // Cuts: a character is shown whole or not at all, and an escape likewise.
        {"nothing to cut", "abcd", 4, "abcd"},
        {"cut in ASCII", "abcde", 4, "abcd..."},
        {"E0's character does not fit",
         "ab\xE0\xA0\x80"
         "c",
         4, "ab..."},
        {"E0's character just fits",
         "ab\xE0\xA0\x80"
         "c",
         5, "ab\xE0\xA0\x80..."},
        {"ED's character does not fit",
         "a\xED\x9F\xBF"
         "b",
         3, "a..."},
        {"ED's character just fits",
         "a\xED\x9F\xBF"
         "b",
         4, "a\xED\x9F\xBF..."},
        {"F0's character does not fit",
         "a\xF0\x90\x80\x80"
         "b",
         4, "a..."},
        {"F0's character just fits",
         "a\xF0\x90\x80\x80"
         "b",
         5, "a\xF0\x90\x80\x80..."},
        {"F4's character does not fit",
         "a\xF4\x8F\xBF\xBF"
         "b",
         4, "a..."},
        {"F4's character just fits",
         "a\xF4\x8F\xBF\xBF"
         "b",
         5, "a\xF4\x8F\xBF\xBF..."},
        {"an escape does not fit",
         "abc\x80"
         "d",
         6, "abc..."},
        {"an escape just fits",
         "abc\x80"
         "d",
         7, "abc\\x80..."},
        {"a format character's escape does not fit", "a\xE2\x80\xAE", 12, "a..."},
        {"a format character's escape just fits",
         "a\xE2\x80\xAE"
         "b",
         13, "a\\xE2\\x80\\xAE..."},
        {"a stray continuation byte after a cut character", "\xC3\xA8\x80", 3, "\xC3\xA8..."},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(layerio::ShownText(c.text, c.maxBytes), c.shown);
    }
    EXPECT_EQ(layerio::EscapedText(std::string(5000, 'x') + "\n"), std::string(5000, 'x') + "\\x0A")
        << "a listing's text is escaped but never cut";
}

} // namespace
