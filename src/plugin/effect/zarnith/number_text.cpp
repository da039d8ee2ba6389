#include "zarnith/number_text.h"

#include <algorithm>
#include <charconv>

#include "zarnith/text_fit.h"

namespace zarnith {
namespace {

// The length of the integer conversion that starts at `p` (a '%'): 2 for "%d", 3 for "%ld", else 0.
size_t IntegerConversionLength(const char* p) {
    if (p[1] == 'd') {
        return 2;
    }
    return p[1] == 'l' && p[2] == 'd' ? 3 : 0;
}

} // namespace

void PutNumbers(char* dst, size_t size, const char* text, std::span<const int32_t> numbers) {
    const size_t limit = std::min(size, MaxFittedBuffer);
    if (limit == 0) {
        return;
    }
    // Up to `limit` bytes, one more than `dst` holds: it shows whether the cut splits a character.
    char full[MaxFittedBuffer + 1];
    size_t length = 0;
    const auto put = [&](const char* begin, const char* end) {
        const size_t n = std::min(size_t(end - begin), limit - length);
        std::copy(begin, begin + n, full + length);
        length += n;
    };
    size_t next = 0;
    for (const char* p = text; *p != '\0' && length < limit; ++p) {
        if (*p == '%' && p[1] == '%') {
            put(p, p + 1);
            ++p;
            continue;
        }
        const size_t conversion = *p == '%' ? IntegerConversionLength(p) : 0;
        if (conversion != 0 && next < numbers.size()) {
            char digits[16];
            const std::to_chars_result r =
                std::to_chars(digits, digits + sizeof digits, numbers[next++]);
            put(digits, r.ptr);
            p += conversion - 1;
            continue;
        }
        put(p, p + 1);
    }
    full[length] = '\0';
    CopyFitted(dst, limit, full);
}

} // namespace zarnith
