#include "zarnith-host/render_command.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "zarnith-host/command_args.h"
#include "zarnith-host/effect_session.h"
#include "zarnith-host/frame_list.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/job_sizing.h"
#include "zarnith-host/layer_render.h"
#include "zarnith-host/name_selection.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/progress_bar.h"

namespace zarnith_host {
namespace {

// Everything a frame needs besides its file names; shared read-only by the workers.
struct FramePlan {
    refhost::FrameSettings settings;
    layerio::LayerRequest layer;
    layerio::AuxKind kind = layerio::AuxKind::Object;
    bool coverage = false;
    std::optional<std::string> name; // --name, resolved in each frame's names
    int32_t idControl = 0;           // where ID Selection sits
    layerio::OutputOptions output;
};

// What became of one frame.
struct FrameOutcome {
    std::string note; // a line for the user (no channel of the chosen kind), or empty
    bool unmatted = false;
};

// Renders one file into the worker's buffers. The input layer is released before the output is
// encoded, so that the two are not held at once for longer than the effect needs both.
FrameOutcome RenderFile(refhost::Host& host, const FramePlan& plan, const std::string& input,
                        const std::string& output, int frame, FrameBuffers& buffers) {
    layerio::Layer layer = layerio::LoadExrLayer(input, plan.layer);
    if (plan.name) {
        host.params.setInt(plan.idControl, int32_t(NumberOfName(layer, plan.kind, *plan.name)));
    }
    refhost::FrameSettings settings = plan.settings;
    settings.time = frame * host.in.timeStep;
    RenderLayer(host, layer, settings, buffers);
    layerio::OutputOptions options = plan.output;
    options.windows = layer.windows;
    options.compression = layer.compression;

    FrameOutcome outcome;
    if (!layer.notes.empty()) {
        outcome.note = layer.notes.front();
    }
    const layerio::AuxKindInfo& k = Info(plan.kind);
    if (layer.find(k.channelType) == nullptr) {
        outcome.unmatted = true;
        outcome.note = "note: " + input + " has no " + k.title + " channel (" + k.flag +
                       "; recognised: " + k.fileNames +
                       "): the effect leaves the layer unmatted; wrote " + output + " unmatted";
    } else if (plan.coverage && layer.find(ChannelTypeCoverage) == nullptr) {
        outcome.note = "note: " + input + " has no coverage channel (--coverage-channel; " +
                       "recognised: " + Info(layerio::AuxKind::Coverage).fileNames +
                       "): Use Coverage changes nothing";
    }
    layer = layerio::Layer();
    layerio::WriteImage(output, buffers.output, options);
    return outcome;
}

// The pixels of a frame's first part, to size the jobs by; 0 when it cannot be read (the frame's
// own render then says why).
int64_t FramePixels(const std::string& path) {
    try {
        const Imath::Box2i w = layerio::ExrInput(path).dataWindow(0);
        return (int64_t(w.max.x) - w.min.x + 1) * (int64_t(w.max.y) - w.min.y + 1);
    } catch (const std::exception&) {
        return 0;
    }
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

FramePlan Plan(const RenderOptions& o, EffectSession& session) {
    FramePlan plan;
    plan.settings.depth = o.depth;
    plan.settings.downsampleX = o.downsample.x;
    plan.settings.downsampleY = o.downsample.y;
    refhost::ParamStore& params = session.host().params;
    const ControlIndices at = FindControls(params);
    ApplyControls(params, at, o.controls);
    plan.kind = SelectedChannelKind(params, at);
    plan.coverage = CoverageOn(params, at);
    plan.layer = o.layer;
    plan.layer.kinds = {plan.kind};
    plan.layer.cryptomatte.objectLimit = SelectableIds(params, at);
    plan.name = o.name;
    plan.idControl = at.id;
    if (plan.coverage) {
        plan.layer.kinds.push_back(layerio::AuxKind::Coverage);
    }
    plan.output.pngBits = o.pngBits.value_or(o.depth == 8 ? 8 : 16);
    plan.output.exrHalf = o.exrType.empty() ? o.depth != 32 : o.exrType == "half";
    return plan;
}

} // namespace

int RunRender(const RenderOptions& o, std::ostream& out, std::ostream& err) {
    try {
        const FramePattern input(o.input, "INPUT");
        const FramePattern output(o.output, "-o");
        layerio::OutputFormatOf(o.output, "-o");
        FrameRange range;
        if (!o.frames) {
            if (input.hasField() || output.hasField()) {
                throw ProgramError((input.hasField() ? "INPUT " + o.input : "-o " + o.output) +
                                   " has a frame field: give the frames with --frames FIRST-LAST");
            }
        } else {
            range = *o.frames;
            if (!input.hasField()) {
                throw ProgramError("--frames " + o.framesText + ": INPUT " + o.input +
                                   " has no frame field (such as %04d)");
            }
            if (!output.hasField()) {
                throw ProgramError("--frames " + o.framesText + ": -o " + o.output +
                                   " has no frame field (such as %04d); every frame would "
                                   "overwrite one file");
            }
        }
        if (SameFile(input.expand(range.first), output.expand(range.first))) {
            throw ProgramError("-o " + o.output + ": the output would overwrite the input");
        }

        EffectSession session(o.pluginPath);
        const FramePlan plan = Plan(o, session);

        const int count = range.count();
        int jobs = std::clamp(o.jobs, 1, count);
        if (o.jobs == 0) {
            jobs = DefaultJobs(count, FramePixels(input.expand(range.first)));
        }
        if (jobs > 1) {
            ReturnLargeBuffersWhenFreed();
        }
        layerio::ShareExrThreads(jobs);
        ProgressBar bar(count, jobs, !o.quiet && isatty(STDERR_FILENO));
        CatchInterrupt();

        std::vector<std::unique_ptr<refhost::Host>> frameHosts;
        for (int j = 1; j < jobs; ++j) {
            frameHosts.push_back(session.newFrameHost());
            PlanFaults(*frameHosts.back(), o.failCallbacks);
        }
        PlanFaults(session.host(), o.failCallbacks);
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::mutex results;
        std::map<int, std::string> errors; // by frame
        std::map<int, std::string> notes;
        int unmatted = 0;
        const auto work = [&](refhost::Host& host, int slot) {
            UseProgramProgress(host);
            ProgressScope scope(&bar, slot);
            FrameBuffers buffers; // kept from frame to frame
            for (int i = next++; i < count && !failed && !StopRequested(); i = next++) {
                const int frame = range.first + i;
                try {
                    const FrameOutcome r = RenderFile(host, plan, input.expand(frame),
                                                      output.expand(frame), frame, buffers);
                    std::lock_guard<std::mutex> lock(results);
                    if (!r.note.empty()) {
                        notes[frame] = r.note;
                    }
                    unmatted += r.unmatted ? 1 : 0;
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(results);
                    errors[frame] = e.what();
                    failed = !o.keepGoing;
                }
                bar.frameDone(slot);
            }
        };
        std::vector<std::thread> threads;
        for (int j = 1; j < jobs; ++j) {
            threads.emplace_back(work, std::ref(*frameHosts[size_t(j - 1)]), j);
        }
        work(session.host(), 0);
        for (std::thread& t : threads) {
            t.join();
        }
        bar.finish();

        for (const auto& [frame, note] : notes) {
            err << "zarnith-host: " << note << "\n";
        }
        if (!errors.empty()) {
            if (!o.keepGoing) {
                err << "zarnith-host: " << errors.begin()->second << "\n";
                return ExitFailed;
            }
            std::vector<int> failedFrames;
            for (const auto& [frame, error] : errors) {
                err << "zarnith-host: " << error << "\n";
                failedFrames.push_back(frame);
            }
            err << "zarnith-host: " << errors.size() << " of " << count
                << " frames failed: " << FrameListText(failedFrames) << "\n";
            return ExitFailed;
        }
        if (StopRequested()) {
            err << "zarnith-host: interrupted\n";
            return ExitFailed;
        }
        if (!o.quiet) {
            if (!o.frames) {
                out << "wrote " << o.output << "\n";
            } else {
                out << "wrote " << count << " frames: " << output.expand(range.first) << " to "
                    << output.expand(range.last) << "\n";
            }
        }
        return unmatted > 0 ? ExitUnmatted : ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace zarnith_host
