// Texts that carry numbers: the about text (the version) and the info panel's lines (the layer
// coordinates, the ID found). A translated text is never handed to a formatting function as its
// format, where a conversion the text was not meant to hold ("%s", "%n", "100% s") would read
// values that were never passed. Only the integer conversions "%d" and "%ld" are replaced, each by
// the next of the numbers the text carries, and "%%" by "%"; every other byte stays as written ('%'
// included), and so does an integer conversion beyond the numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarnith {

// Writes `text` with its numbers put in into `dst` of `size` bytes (terminator included, at most
// MaxFittedBuffer), cut to fit at a whole character as CopyFitted cuts.
void PutNumbers(char* dst, size_t size, const char* text, std::span<const int32_t> numbers);

} // namespace zarnith
