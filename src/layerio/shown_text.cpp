#include "layerio/shown_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace layerio {
namespace {

struct CodePointRange {
    char32_t first, last;
};

// The code points of Unicode's general category Cf (format) without U+200C and U+200D, and
// U+2028, U+2029 (Zl, Zp), as ranges, from Python's unicodedata (Unicode 14.0):
//   python3 -c "import unicodedata as u; print([c for c in range(0x110000)
//     if u.category(chr(c)) == 'Cf' and c not in (0x200C, 0x200D) or c in (0x2028, 0x2029)])"
// with consecutive code points joined into ranges.
constexpr CodePointRange HiddenCharacters[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200B},   {0x200E, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},
    {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// The code point of the valid UTF-8 character of `bytes` bytes at the start of `text`.
char32_t CodePoint(std::string_view text, size_t bytes) {
    const auto byte = [&](size_t i) { return char32_t(static_cast<uint8_t>(text[i])); };
    constexpr uint8_t LeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = byte(0) & LeadBits[bytes];
    for (size_t i = 1; i < bytes; ++i) {
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return c;
}

bool Continuation(uint8_t b, uint8_t low = 0x80, uint8_t high = 0xBF) {
    return b >= low && b <= high;
}

// The shown form of the character or stray byte at the start of `text`, and its bytes.
size_t ShownUnit(std::string_view text, std::string& shown) {
    const auto byte = static_cast<uint8_t>(text[0]);
    if (byte == '\\') {
        shown = "\\\\";
        return 1;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        shown.assign(1, char(byte));
        return 1;
    }
    const size_t bytes = Utf8CharacterBytes(text);
    // U+0080 to U+009F: C2 80 to C2 9F.
    const bool c1 = bytes == 2 && byte == 0xC2 && static_cast<uint8_t>(text[1]) <= 0x9F;
    const bool hidden = bytes > 1 && !c1 && IsHiddenCharacter(CodePoint(text, bytes));
    if (bytes > 1 && !c1 && !hidden) {
        shown.assign(text.substr(0, bytes));
        return bytes;
    }
    const size_t escaped = c1 || hidden ? bytes : 1;
    shown.clear();
    for (size_t i = 0; i < escaped; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(text[i]));
        shown += hex;
    }
    return escaped;
}

} // namespace

size_t Utf8CharacterBytes(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto b0 = static_cast<uint8_t>(text[0]);
    if (b0 < 0x80) {
        return 1;
    }
    size_t bytes = 0;
    uint8_t low = 0x80, high = 0xBF; // the second byte's range, narrower after some lead bytes
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        bytes = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        bytes = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
        high = b0 == 0xED ? 0x9F : 0xBF; // ED A0..BF would be a surrogate
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        bytes = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
        high = b0 == 0xF4 ? 0x8F : 0xBF; // F4 90.. would be above U+10FFFF
    } else {
        return 0; // a continuation byte, C0, C1 or F5 to FF
    }
    if (text.size() < bytes || !Continuation(static_cast<uint8_t>(text[1]), low, high)) {
        return 0;
    }
    for (size_t i = 2; i < bytes; ++i) {
        if (!Continuation(static_cast<uint8_t>(text[i]))) {
            return 0;
        }
    }
    return bytes;
}

bool IsHiddenCharacter(char32_t c) {
    const auto* after = std::upper_bound(
        std::begin(HiddenCharacters), std::end(HiddenCharacters), c,
        [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != std::begin(HiddenCharacters) && c <= std::prev(after)->last;
}

std::string QuotedText(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(ShownText(text)).push_back('"');
    return quoted;
}

std::string EscapedText(std::string_view text) {
    return ShownText(text, std::string::npos);
}

std::string ShownText(std::string_view text, size_t maxBytes) {
    std::string out;
    std::string unit;
    size_t at = 0;
    while (at < text.size()) {
        const size_t bytes = ShownUnit(text.substr(at), unit);
        if (out.size() + unit.size() > maxBytes) {
            return out + "...";
        }
        out += unit;
        at += bytes;
    }
    return out;
}

} // namespace layerio
