// `zarnith-host verify OUTPUT --frames A-B [--like INPUT]`: checks that every frame of a rendered
// sequence is there and whole, as a farm's follow-up step or before a resume.
//
// A frame is whole when its file exists, opens, every pixel of every channel reads (so a file cut
// short or with damaged pixel data fails) and it has what a render writes: R, G, B and A (an EXR)
// or colour with alpha (a PNG), at the expected size. The expected size is, with --like, the data
// window of the input frame of the same number (the part of its first R channel; an EXR output must
// sit at that very window); without it, the size most frames share. (A render at --downsample has
// other sizes than its input: verify it without --like.)
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "zarnith-host/command_flags.h"
#include "zarnith-host/frame_pattern.h"

namespace zarnith_host {

struct VerifyOptions {
    std::string output; // a pattern with a frame field
    FrameRange frames;
    std::string framesText;
    std::optional<std::string> like; // --like INPUT: a pattern with a frame field
    // --task-results FOLDER: a farm job's result files, checked in place of the frames' pixels
    // (render_farm/gathered_results.h)
    std::optional<std::string> taskResults;
};

// What is wrong with one object's file of a frame (render --each).
struct ObjectFault {
    std::string object; // its file-safe name, as the list beside the outputs gives it
    std::string why;
};

// What is wrong with one frame.
struct FrameFault {
    int frame = 0;
    std::string why; // "missing", or what is damaged, naming the file (the first object's)
    std::vector<ObjectFault> objects; // for OUTPUT with %n or %i: every object's fault
};

// The frames of the range that are missing or damaged, in frame order. Where OUTPUT names a file
// per object (%n, %i: render --each), the objects are those of the list the render wrote beside
// the outputs (render_each.h), and a frame is faulty when any of their files is; where such a
// list lies beside an OUTPUT without them (render --pack), each frame must hold every object's
// channel in place of R, G, B and A. Throws ProgramError for a pattern without a frame field (one
// per object may have none), or a list that cannot be read.
std::vector<FrameFault> FindFrameFaults(const VerifyOptions& options);

// Prints, when frames are missing or damaged, their frame list on `out` (one line) and a line per
// frame on `err`, and returns ExitFailed; else one line on `out` and ExitOk.
int RunVerify(const VerifyOptions& options, std::ostream& out, std::ostream& err);

// Declares `verify` and its flags in `program`; the command runs RunVerify.
ProgramCommand AddVerifyCommand(CLI::App& program);

} // namespace zarnith_host
