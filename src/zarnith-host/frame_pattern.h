// File names of frame sequences: a printf-style frame field ("shot.%04d.exr", "shot.%d.exr") and
// the frame range of --frames.
#pragma once

#include <optional>
#include <string>

namespace zarnith_host {

class FramePattern {
public:
    // `what` names the argument in error messages. A text may hold at most one field, "%d" or
    // "%0Nd" (N from 1 to 9); "%%" stands for a literal "%". Any other "%" is an error.
    FramePattern(const std::string& text, const std::string& what);

    bool hasField() const { return width_ >= 0; }
    // The name of `frame`; the text unchanged (with "%%" as "%") when it has no field.
    std::string expand(int frame) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::string before_;
    std::string after_;
    int width_ = -1; // digits of the field (0 for "%d"), -1 when there is none
};

// The highest frame number --frames takes: nine digits, as the widest field %09d writes. A range
// stays far below the largest int, so that no count or loop over its frames can overflow.
constexpr int MaxFrame = 999'999'999;

// Frames first to last, 0 <= first <= last <= MaxFrame. Loops run over count() frames from first.
struct FrameRange {
    int first = 0;
    int last = 0;
    int count() const { return last - first + 1; }
};

// A pattern named `what` ("INPUT shot.exr", "-o matte.exr") must have a frame field when --frames
// is given (`framesText` as given) and none when it is not; throws ProgramError otherwise, ending
// with `consequence` when it has none (what would become of the frames).
void CheckFrameField(const FramePattern& pattern, const std::string& what,
                     const std::optional<FrameRange>& frames, const std::string& framesText,
                     const std::string& consequence = "");

// "A-B" or "A", frames 0 to MaxFrame with A <= B; throws ProgramError naming --frames otherwise.
FrameRange ParseFrameRange(const std::string& text);

} // namespace zarnith_host
