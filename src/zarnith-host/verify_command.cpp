/*
 * Checks a rendered sequence file by file and prints the faulty frames as lists. The command
 * parses its flags and calls RunVerify, which takes the faults from a farm job's results or from
 * FindFrameFaults. The latter works out from OUTPUT and the object list beside it which files and
 * channels to expect, and runs FaultsOf on each output pattern. An exception about one frame's
 * file becomes that frame's fault text, so the rest of the range is still checked; an error in the
 * request itself travels up to RunVerify, which prints it and fails.
 */
#include "zarnith-host/verify_command.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "layerio/exr_io.h"
#include "layerio/layer_file.h"
#include "layerio/png_io.h"
#include "zarnith-host/frame_list.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/render_each.h"
#include "zarnith-host/render_farm/gathered_results.h"

namespace zarnith_host {
namespace {

// Rows read at a time: a damaged header cannot make verify hold a whole huge frame.
constexpr int BandRows = 64;
// Frames described one a line; the frame list names them all.
constexpr size_t MaxFaultLines = 20;

// What a frame's file holds, once every pixel has been read.
struct FrameShape {
    Imath::Box2i window; // the data window (a PNG's at the origin)
    std::set<std::string> channels;
};

// Box2i bounds are inclusive, hence the minus 1: a width of 1920 gives a max.x of 1919.
Imath::Box2i Window(int width, int height) {
    return Imath::Box2i({0, 0}, {width - 1, height - 1});
}

// The window of part 0 stands for the whole file, while the channel names are collected from all
// parts. The other parts' windows only bound their own reads.
FrameShape ReadExrWhole(const std::string& path) {
    const layerio::ExrInput file(path);
    FrameShape shape;
    shape.window = file.dataWindow(0);
    for (int part = 0; part < file.parts(); ++part) {
        std::vector<std::string> names;
        for (const layerio::ExrChannel& c : file.channels()) {
            if (c.part == part) {
                names.push_back(c.name);
                shape.channels.insert(c.name);
            }
        }
        const Imath::Box2i w = file.dataWindow(part);
        // Widened before subtracting, so extreme bounds do not overflow an int. Both ends count:
        // -10 to 1929 is 1940 pixels.
        const size_t width = size_t(int64_t(w.max.x) - w.min.x + 1);
        // One block of BandRows rows per channel, one after another: channel c starts at c * width
        // * BandRows.
        std::vector<float> band(width * BandRows * std::max<size_t>(names.size(), 1));
        // The 64-bit counter can step past the last row even when that is close to the largest
        // int. Rows 0 to 99 are read as 0-63 and 64-99.
        for (int64_t y0 = w.min.y; y0 <= w.max.y; y0 += BandRows) {
            const int y1 = int(std::min<int64_t>(y0 + BandRows - 1, w.max.y));
            std::vector<layerio::ExrSlice> slices;
            for (size_t c = 0; c < names.size(); ++c) {
                slices.push_back({names[c], Imf::FLOAT,
                                  reinterpret_cast<char*>(band.data() + c * width * BandRows),
                                  sizeof(float), width * sizeof(float)});
            }
            // The values are not looked at: the read itself is the check, and a failure leaves
            // this function as an exception.
            file.read(part, Imath::Box2i({w.min.x, int(y0)}, {w.max.x, y1}), slices);
        }
    }
    return shape;
}

FrameShape ReadPngWhole(const std::string& path) {
    const layerio::PngPixels png = layerio::ReadPng(path);
    FrameShape shape{Window(png.width, png.height), {"R", "G", "B"}};
    // A PNG without stored alpha gets no A here, and so fails the channel check in FaultsOf when A
    // is expected.
    if (png.storesAlpha) {
        shape.channels.insert("A");
    }
    return shape;
}

// The data window of the input frame's colour: the part of its first R channel.
std::optional<Imath::Box2i> InputWindow(const std::string& path) {
    const layerio::ExrInput file(path);
    for (const layerio::ExrChannel& c : file.channels()) {
        // Takes a plain R or a layer's, such as beauty.R; the length test leaves out a bare ".R"
        // with no layer name.
        if (c.name == "R" ||
            (c.name.size() > 2 && c.name.compare(c.name.size() - 2, 2, ".R") == 0)) {
            return file.dataWindow(c.part);
        }
    }
    return std::nullopt;
}

std::string SizeText(const Imath::Box2i& w) {
    return std::to_string(int64_t(w.max.x) - w.min.x + 1) + " x " +
           std::to_string(int64_t(w.max.y) - w.min.y + 1);
}

std::string OriginText(const Imath::Box2i& w) {
    return "(" + std::to_string(w.min.x) + ", " + std::to_string(w.min.y) + ")";
}

// Compares extents only, so two windows of one size at different positions count as the same. The
// plus 1 of SizeText would cancel out.
bool SameSize(const Imath::Box2i& a, const Imath::Box2i& b) {
    return a.max.x - a.min.x == b.max.x - b.min.x && a.max.y - a.min.y == b.max.y - b.min.y;
}

} // namespace

namespace {

// The faults of the frames of one output pattern, each file holding `channels`.
std::map<int, std::string> FaultsOf(const FramePattern& output, const VerifyOptions& o,
                                    const std::vector<std::string>& channels) {
    const bool png = layerio::OutputFormatOf(o.output, "OUTPUT") == layerio::OutputFormat::Png;
    std::optional<FramePattern> like;
    if (o.like) {
        like.emplace(*o.like, "--like");
        // Tested outside the per-frame try, so a pattern without a field ends the whole check
        // instead of being recorded as a fault of every frame.
        if (!like->hasField()) {
            throw ProgramError("--like " + *o.like + " has no frame field (such as %04d)");
        }
    }

    std::map<int, std::string> faults;
    // Holds just the frames that passed the checks in the loop, so missing or damaged files have
    // no say in the common size below.
    std::map<int, FrameShape> shapes;
    for (int i = 0; i < o.frames.count(); ++i) {
        const int frame = o.frames.first + i;
        const std::string path = output.expand(frame);
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as missing instead of
        // throwing.
        if (!std::filesystem::is_regular_file(path, ec)) {
            faults[frame] = path + ": missing";
            continue;
        }
        try {
            FrameShape shape = png ? ReadPngWhole(path) : ReadExrWhole(path);
            for (const std::string& name : channels) {
                if (shape.channels.count(name) == 0) {
                    // Caught at the end of this loop pass: a frame gets one fault, the first that
                    // is found.
                    throw ProgramError(path + ": no channel " + name);
                }
            }
            if (like) {
                const std::string input = like->expand(frame);
                std::optional<Imath::Box2i> expected;
                // The inner try keeps trouble with the input file apart from damage to the output:
                // the message names the output and says the comparison failed.
                try {
                    expected = InputWindow(input);
                } catch (const std::exception& e) {
                    throw ProgramError(path + ": cannot compare with --like: " + e.what());
                }
                if (!expected) {
                    throw ProgramError(path + ": cannot compare with --like: " + input +
                                       " has no colour channels");
                }
                if (!SameSize(shape.window, *expected)) {
                    throw ProgramError(path + ": " + SizeText(shape.window) + " pixels, " + input +
                                       " has " + SizeText(*expected));
                }
                // A PNG has no window position to compare, so size is enough for it. An EXR of 100
                // x 50 at (10, 0) passes the size test against one at (0, 0) and fails here.
                if (!png && !(shape.window == *expected)) {
                    throw ProgramError(path + ": " + SizeText(shape.window) + " pixels at " +
                                       OriginText(shape.window) + ", where " + input +
                                       " has them at " + OriginText(*expected));
                }
            }
            shapes[frame] = std::move(shape);
        } catch (const std::exception& e) {
            faults[frame] = e.what();
        }
    }
    if (!like && !shapes.empty()) {
        // The size most frames share (the first such, by frame, on a tie).
        const auto sizeOf = [](const FrameShape& shape) {
            // Differences of the bounds, one less than the real size, serve as well for a key that
            // is only compared with others.
            return std::pair(shape.window.max.x - shape.window.min.x,
                             shape.window.max.y - shape.window.min.y);
        };
        std::map<std::pair<int, int>, int> counts;
        for (const auto& [frame, shape] : shapes) {
            ++counts[sizeOf(shape)];
        }
        const FrameShape* common = &shapes.begin()->second;
        for (const auto& [frame, shape] : shapes) {
            // Strictly greater, so a tie keeps the earlier frame: sizes A, B, B, A count two each
            // and A stays the common one.
            if (counts[sizeOf(shape)] > counts[sizeOf(*common)]) {
                common = &shape;
            }
        }
        for (const auto& [frame, shape] : shapes) {
            if (!SameSize(shape.window, common->window)) {
                // These frames had no fault so far, so nothing recorded earlier is overwritten.
                faults[frame] = output.expand(frame) + ": " + SizeText(shape.window) +
                                " pixels where the others have " + SizeText(common->window);
            }
        }
    }
    return faults;
}

} // namespace

std::vector<FrameFault> FindFrameFaults(const VerifyOptions& o) {
    const EachOutputPattern each(o.output);
    const std::string list = ObjectListPath(o.output);
    std::error_code ec;
    const bool listed = std::filesystem::is_regular_file(list, ec);
    if (!each.namesObjects()) {
        const FramePattern output(o.output, "OUTPUT");
        if (!output.hasField()) {
            throw ProgramError("OUTPUT " + o.output + " has no frame field (such as %04d)");
        }
        // The channels expected when no object list lies beside OUTPUT.
        std::vector<std::string> channels = {"R", "G", "B", "A"};
        if (listed) { // a pack: a matte channel per object
            channels.clear();
            for (const EachObject& object : ReadObjectList(list)) {
                channels.push_back(object.fileName + ".A");
            }
        }
        std::vector<FrameFault> faults;
        // The map is ordered by frame number, which gives the result its frame order.
        for (auto& [frame, why] : FaultsOf(output, o, channels)) {
            faults.push_back({frame, std::move(why), {}});
        }
        return faults;
    }
    if (!listed) {
        throw ProgramError("OUTPUT " + o.output + ": no " + list +
                           " beside it, which render --each writes to list the objects");
    }
    std::map<int, FrameFault> faults;
    for (const EachObject& object : ReadObjectList(list)) {
        const FramePattern output(each.forObject(object), "OUTPUT");
        // One call per object, so without --like an object's frames are compared with each other
        // and not with those of other objects.
        for (auto& [frame, why] : FaultsOf(output, o, {"R", "G", "B", "A"})) {
            // The first fault of a frame creates its entry and later objects add to it: frame 7
            // missing for two objects gives one FrameFault with two entries in `objects`.
            FrameFault& f = faults[frame];
            f.frame = frame;
            if (f.why.empty()) {
                f.why = why;
            }
            f.objects.push_back({object.fileName, why});
        }
    }
    std::vector<FrameFault> out;
    for (auto& entry : faults) {
        out.push_back(std::move(entry.second));
    }
    return out;
}

int RunVerify(const VerifyOptions& o, std::ostream& out, std::ostream& err) {
    try {
        // Both sources give the same kind of list, so the printing below serves either.
        const std::vector<FrameFault> faults =
            o.taskResults ? farm::GatherTaskResults(o.output, o.frames, *o.taskResults).faults
                          : FindFrameFaults(o);
        if (faults.empty()) {
            if (EachOutputPattern(o.output).namesObjects()) {
                // The list is read again for the count; if that throws, the command fails through
                // the catch below.
                const size_t objects = ReadObjectList(ObjectListPath(o.output)).size();
                out << "all " << o.frames.count() << " frames of " << objects << " object"
                    << (objects == 1 ? "" : "s") << " whole: " << o.output << "\n";
                return ExitOk;
            }
            const FramePattern output(o.output, "OUTPUT");
            out << "all " << o.frames.count() << " frames whole: " << output.expand(o.frames.first)
                << " to " << output.expand(o.frames.last) << "\n";
            return ExitOk;
        }
        std::vector<int> frames;
        std::map<std::string, std::vector<int>> byObject;
        size_t lines = 0;
        for (const FrameFault& f : faults) {
            frames.push_back(f.frame);
            // A frame with object faults is skipped here because its `why` repeats the first
            // object's, which the inner loop prints. Both places share one line count, so the
            // limit holds for the two together.
            if (f.objects.empty() && ++lines <= MaxFaultLines) {
                err << "zarnith-host: " << f.why << "\n";
            }
            for (const ObjectFault& object : f.objects) {
                // Recorded for each fault, even past the line limit, so the lists printed at the
                // end are complete.
                byObject[object.object].push_back(f.frame);
                if (++lines <= MaxFaultLines) {
                    err << "zarnith-host: " << object.why << "\n";
                }
            }
        }
        // Counts frames, not files: a frame with three faulty objects counts once.
        err << "zarnith-host: " << faults.size() << " of " << o.frames.count()
            << " frames missing or damaged";
        if (!byObject.empty()) {
            err << ", of " << byObject.size() << " object" << (byObject.size() == 1 ? "" : "s");
        }
        err << "\n";
        // On failure `out` gets nothing but frame lists, either a single one or one per object in
        // name order; reasons and totals go to `err`.
        if (byObject.empty()) {
            out << FrameListText(frames) << "\n";
        }
        for (const auto& [object, objectFrames] : byObject) {
            out << object << ": " << FrameListText(objectFrames) << "\n";
        }
        return ExitFailed;
    } catch (const std::exception& e) {
        // A bad pattern or an unreadable object list ends here, with the same exit code as faulty
        // frames.
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

ProgramCommand AddVerifyCommand(CLI::App& program) {
    struct Flags {
        VerifyOptions options;
        std::string frames;
    };
    // CLI11 writes into these fields when it parses, after this function has returned; the shared
    // pointer captured by the returned lambda keeps them alive until the command runs.
    auto f = std::make_shared<Flags>();
    CLI::App* cmd = program.add_subcommand(
        "verify", "check that every frame of a rendered sequence is there and whole");
    cmd->add_option("OUTPUT", f->options.output, "the frames (matte.%04d.exr)")->required();
    cmd->add_option("--frames", f->frames, "the frames: FIRST-LAST")->required();
    cmd->add_option("--like", f->options.like,
                    "the input sequence (shot.%04d.exr): each frame must have the size of its "
                    "input frame");
    cmd->add_option("--task-results", f->options.taskResults,
                    "a farm job's results folder: check that each frame's task wrote and "
                    "verified it and that it is unchanged since, without reading it again");
    cmd->footer("Prints the missing or damaged frames as one frame list (1003,1010-1012) and "
                "exits 1 when there are any.\n");
    return {cmd, [f](std::ostream& out, std::ostream& err) {
                VerifyOptions& o = f->options;
                return ParseThenRun(
                    err,
                    [&] {
                        // The range can be parsed only at this point, since its text is still
                        // empty while the flags are being declared.
                        o.frames = ParseFrameRange(f->frames);
                        o.framesText = f->frames;
                    },
                    [&] { return RunVerify(o, out, err); });
            }};
}

} // namespace zarnith_host
