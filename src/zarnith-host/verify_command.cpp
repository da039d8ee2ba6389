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

Imath::Box2i Window(int width, int height) {
    return Imath::Box2i({0, 0}, {width - 1, height - 1});
}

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
        const size_t width = size_t(int64_t(w.max.x) - w.min.x + 1);
        std::vector<float> band(width * BandRows * std::max<size_t>(names.size(), 1));
        for (int64_t y0 = w.min.y; y0 <= w.max.y; y0 += BandRows) {
            const int y1 = int(std::min<int64_t>(y0 + BandRows - 1, w.max.y));
            std::vector<layerio::ExrSlice> slices;
            for (size_t c = 0; c < names.size(); ++c) {
                slices.push_back({names[c], Imf::FLOAT,
                                  reinterpret_cast<char*>(band.data() + c * width * BandRows),
                                  sizeof(float), width * sizeof(float)});
            }
            file.read(part, Imath::Box2i({w.min.x, int(y0)}, {w.max.x, y1}), slices);
        }
    }
    return shape;
}

FrameShape ReadPngWhole(const std::string& path) {
    const layerio::PngPixels png = layerio::ReadPng(path);
    FrameShape shape{Window(png.width, png.height), {"R", "G", "B"}};
    if (png.storesAlpha) {
        shape.channels.insert("A");
    }
    return shape;
}

// The data window of the input frame's colour: the part of its first R channel.
std::optional<Imath::Box2i> InputWindow(const std::string& path) {
    const layerio::ExrInput file(path);
    for (const layerio::ExrChannel& c : file.channels()) {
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

bool SameSize(const Imath::Box2i& a, const Imath::Box2i& b) {
    return a.max.x - a.min.x == b.max.x - b.min.x && a.max.y - a.min.y == b.max.y - b.min.y;
}

} // namespace

std::vector<FrameFault> FindFrameFaults(const VerifyOptions& o) {
    const FramePattern output(o.output, "OUTPUT");
    if (!output.hasField()) {
        throw ProgramError("OUTPUT " + o.output + " has no frame field (such as %04d)");
    }
    const bool png = layerio::OutputFormatOf(o.output, "OUTPUT") == layerio::OutputFormat::Png;
    std::optional<FramePattern> like;
    if (o.like) {
        like.emplace(*o.like, "--like");
        if (!like->hasField()) {
            throw ProgramError("--like " + *o.like + " has no frame field (such as %04d)");
        }
    }

    std::map<int, std::string> faults;
    std::map<int, FrameShape> shapes;
    for (int i = 0; i < o.frames.count(); ++i) {
        const int frame = o.frames.first + i;
        const std::string path = output.expand(frame);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            faults[frame] = path + ": missing";
            continue;
        }
        try {
            FrameShape shape = png ? ReadPngWhole(path) : ReadExrWhole(path);
            for (const char* name : {"R", "G", "B", "A"}) {
                if (shape.channels.count(name) == 0) {
                    throw ProgramError(path + ": no channel " + name);
                }
            }
            if (like) {
                const std::string input = like->expand(frame);
                std::optional<Imath::Box2i> expected;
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
            return std::pair(shape.window.max.x - shape.window.min.x,
                             shape.window.max.y - shape.window.min.y);
        };
        std::map<std::pair<int, int>, int> counts;
        for (const auto& [frame, shape] : shapes) {
            ++counts[sizeOf(shape)];
        }
        const FrameShape* common = &shapes.begin()->second;
        for (const auto& [frame, shape] : shapes) {
            if (counts[sizeOf(shape)] > counts[sizeOf(*common)]) {
                common = &shape;
            }
        }
        for (const auto& [frame, shape] : shapes) {
            if (!SameSize(shape.window, common->window)) {
                faults[frame] = output.expand(frame) + ": " + SizeText(shape.window) +
                                " pixels where the others have " + SizeText(common->window);
            }
        }
    }
    std::vector<FrameFault> list;
    for (auto& [frame, why] : faults) {
        list.push_back({frame, std::move(why)});
    }
    return list;
}

int RunVerify(const VerifyOptions& o, std::ostream& out, std::ostream& err) {
    try {
        const std::vector<FrameFault> faults =
            o.taskResults ? farm::GatherTaskResults(o.output, o.frames, *o.taskResults).faults
                          : FindFrameFaults(o);
        const FramePattern output(o.output, "OUTPUT");
        if (faults.empty()) {
            out << "all " << o.frames.count() << " frames whole: " << output.expand(o.frames.first)
                << " to " << output.expand(o.frames.last) << "\n";
            return ExitOk;
        }
        std::vector<int> frames;
        for (const FrameFault& f : faults) {
            frames.push_back(f.frame);
            if (frames.size() <= MaxFaultLines) {
                err << "zarnith-host: " << f.why << "\n";
            }
        }
        err << "zarnith-host: " << faults.size() << " of " << o.frames.count()
            << " frames missing or damaged\n";
        out << FrameListText(frames) << "\n";
        return ExitFailed;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

ProgramCommand AddVerifyCommand(CLI::App& program) {
    struct Flags {
        VerifyOptions options;
        std::string frames;
    };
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
                        o.frames = ParseFrameRange(f->frames);
                        o.framesText = f->frames;
                    },
                    [&] { return RunVerify(o, out, err); });
            }};
}

} // namespace zarnith_host
