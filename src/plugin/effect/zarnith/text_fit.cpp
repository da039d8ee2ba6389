#include "zarnith/text_fit.h"

#include <cstring>

namespace zarnith {
namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// The bytes of the character that a lead byte starts, or 0 when `c` starts none (an ASCII byte is a
// character of its own and is never split).
size_t CharacterBytes(char c) {
    const unsigned b = static_cast<unsigned char>(c);
    return b >= 0xF0u ? 4 : b >= 0xE0u ? 3 : b >= 0xC0u ? 2 : 0;
}

// A UTF-8 character is a lead byte and at most three continuation bytes.
constexpr size_t MaxContinuationBytes = 3;

} // namespace

size_t FittedLength(const char* text, size_t maxBytes) {
    size_t length = 0;
    while (length <= maxBytes && text[length] != '\0') {
        ++length;
    }
    if (length <= maxBytes) {
        return length;
    }
    // text[maxBytes] is the first byte cut off: when it continues a character, that character
    // starts at its lead byte, at most three bytes before, and is cut off whole.
    size_t lead = maxBytes;
    while (lead > 0 && maxBytes - lead < MaxContinuationBytes && IsContinuationByte(text[lead])) {
        --lead;
    }
    const bool splits = lead < maxBytes && lead + CharacterBytes(text[lead]) > maxBytes;
    return splits ? lead : maxBytes;
}

void CopyFitted(char* dst, size_t size, const char* text) {
    if (size == 0) {
        return;
    }
    const size_t n = FittedLength(text, size - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

} // namespace zarnith
