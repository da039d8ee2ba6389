/*
 * Splits a file name pattern once, in the constructor, into the text before the frame field, the
 * field's width and the text after it; expand() then only joins them around a number. The --frames
 * range is parsed separately, and CheckFrameField makes sure that pattern and range are given
 * together or not at all.
 */
#include "zarnith-host/frame_pattern.h"

#include <charconv>

#include "zarnith-host/program_error.h"

namespace zarnith_host {
namespace {

// Appends literal text whose every "%" is doubled (as the constructor stored it) with "%%" read
// as "%".
void AppendLiteral(const std::string& text, std::string& out) {
    // Skipping a character after each '%' is right only because the stored text holds them in
    // pairs.
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%') {
            ++i;
        }
    }
}

// from_chars accepts neither leading spaces nor '+', and reports a number too large for int. It
// stops at the first character that doesn't fit, so `p == end` refuses "12a"; a minus sign does
// parse, hence the lower bound.
bool ParseFrame(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && value >= 0 && value <= MaxFrame;
}

} // namespace

FramePattern::FramePattern(const std::string& text, const std::string& what) : text_(text) {
    const auto bad = [&](const std::string& why) {
        return ProgramError(what + " '" + text + "': " + why);
    };
    size_t i = 0;
    std::string literal;
    while (i < text.size()) {
        if (text[i] != '%') {
            literal += text[i++];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            literal += "%%";
            i += 2;
            continue;
        }
        // A frame field: "%d" or "%0Nd".
        size_t j = i + 1;
        int width = 0;
        // Takes one width digit: "%04d" gives 4 and leaves j on the 'd'. "%4d", "%00d" and "%012d"
        // all fail the test for 'd' that follows.
        if (j + 2 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9') {
            width = text[j + 1] - '0';
            j += 2;
        }
        if (j >= text.size() || text[j] != 'd') {
            throw bad("a '%' must begin a frame field %d or %0Nd (write %% for a literal '%')");
        }
        if (hasField()) {
            throw bad("more than one frame field");
        }
        // From here on hasField() is true, even for "%d" with its width of 0. That is how a second
        // field is noticed and how the end of the loop knows where the last literal goes.
        width_ = width;
        before_ = literal;
        literal.clear();
        i = j + 1;
    }
    if (hasField()) {
        after_ = literal;
    } else {
        before_ = literal;
    }
}

std::string FramePattern::expand(int frame) const {
    std::string out;
    AppendLiteral(before_, out);
    if (hasField()) {
        std::string digits = std::to_string(frame);
        // The width is a minimum: with "%04d" frame 7 gives "0007" and frame 12345 stays "12345".
        if (int(digits.size()) < width_) {
            digits.insert(0, size_t(width_) - digits.size(), '0');
        }
        out += digits;
        AppendLiteral(after_, out);
    }
    return out;
}

FrameRange ParseFrameRange(const std::string& text) {
    const auto bad = [&] {
        return ProgramError(std::string("--frames '") + text +
                            "': expected FIRST-LAST or FRAME, frames 0 to " +
                            std::to_string(MaxFrame) + ", FIRST <= LAST");
    };
    FrameRange r;
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!ParseFrame(text, r.first)) {
            throw bad();
        }
        r.last = r.first;
        return r;
    }
    // The text splits at its first dash. "-5" fails on the empty part before it, and "1-2-3" on
    // "2-3", which is no single number.
    if (!ParseFrame(text.substr(0, dash), r.first) || !ParseFrame(text.substr(dash + 1), r.last) ||
        r.last < r.first) {
        throw bad();
    }
    return r;
}

void CheckFrameField(const FramePattern& pattern, const std::string& what,
                     const std::optional<FrameRange>& frames, const std::string& framesText,
                     const std::string& consequence) {
    if (!frames && pattern.hasField()) {
        throw ProgramError(what + " has a frame field: give the frames with --frames FIRST-LAST");
    }
    // Without a field every frame of the range would expand to the same file name.
    if (frames && !pattern.hasField()) {
        throw ProgramError("--frames " + framesText + ": " + what +
                           " has no frame field (such as %04d)" + consequence);
    }
}

} // namespace zarnith_host
