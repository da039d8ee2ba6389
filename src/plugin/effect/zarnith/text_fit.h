// Texts cut to fit a buffer of the host's (a control's name, an info-panel line, returnMsg) keep
// whole UTF-8 characters: the cut falls on the last character boundary that fits, so that the host
// is never handed half a character.
#pragma once

#include <cstddef>

#include "host/host.h"

namespace zarnith {

// The largest buffer filled here, terminator included (HostOutput::returnMsg).
inline constexpr size_t MaxFittedBuffer = ReturnMsgSize;

// How many leading bytes of `text` to keep within `maxBytes`: all of them when the text is no
// longer; else `maxBytes` moved back to the start of the character that the cut would split. A
// cut inside bytes that are no UTF-8 character stays at `maxBytes`. Reads at most maxBytes + 1
// bytes of the text.
size_t FittedLength(const char* text, size_t maxBytes);

// Copies `text` into `dst` of `size` bytes (terminator included), cut to fit.
void CopyFitted(char* dst, size_t size, const char* text);

} // namespace zarnith
