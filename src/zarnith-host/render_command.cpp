/*
 * Takes `render` from its flags to its exit code. DeclareRender binds the flags to a shared
 * RenderFlags, whose read() completes the options; the command then goes to the farm or to
 * RunRender, which passes per-object renders on. RunRender checks the arguments, settles the
 * selection and the number of jobs, and lets one thread per job take frames off a shared counter.
 * The threads record notes, errors and outcomes under one mutex, and the messages and the exit
 * code are made from those records after the joins.
 */
#include "zarnith-host/render_command.h"
#include "zarnith-host/compression_note.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "layerio/exr_io.h"
#include "layerio/exr_lossless.h"
#include "layerio/frame_memory.h"
#include "refhost/usable_cpus.h"
#include "zarnith-host/frame_list.h"
#include "zarnith-host/job_sizing.h"
#include "zarnith-host/output_overlap.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/progress_bar.h"
#include "zarnith-host/render_each.h"
#include "zarnith-host/render_farm/farm_flags.h"
#include "zarnith-host/render_farm/farm_render.h"
#include "zarnith-host/render_farm/task_report.h"
#include "zarnith-host/sequence_selection.h"
#include "zarnith-host/session/layer_session.h"
#include "zarnith-host/this_program.h"
#include "zarnith-host/verify_command.h"

namespace zarnith_host {
namespace {

// What became of one frame.
struct FrameOutcome {
    std::string note; // a line for the user (no channel of the chosen kind), or empty
    // The frame was written, but without a matte. This does not fail the render; it changes the
    // exit code to ExitUnmatted.
    bool unmatted = false;
    std::vector<std::string> unmatched; // the selection's patterns without a match here
    // The input's compression where the EXR output was written with ZIP instead, since it would
    // have changed the matte's alpha.
    std::optional<Imf::Compression> replacedCompression;
};

// Renders frame `frame` into the worker's buffers. The input layer is released before the output
// is encoded, so that the two are not held at once for longer than the effect needs both. With
// `keepOutput` false the output buffer is released once written: one of several threads then
// holds no idle output while it reads its next input (at 1920 x 1080, 33 MB a thread; the page
// faults of a fresh buffer cost far less than the frame).
FrameOutcome RenderFile(LayerSession& session, const refhost::FrameSettings& settings,
                        const layerio::OutputOptions& outputOptions, const std::string& output,
                        int frame, FrameBuffers& buffers, bool keepOutput) {
    RenderedLayer rendered = session.render(frame, settings, buffers);
    // A copy for this frame: outputOptions is shared by the worker threads, while the windows and
    // the compression come from the layer just read.
    layerio::OutputOptions options = outputOptions;
    options.windows = rendered.layer->windows;
    const Imf::Compression input = rendered.layer->compression;
    options.compression = layerio::MatteCompression(input, options.exrHalf);

    FrameOutcome outcome;
    // Reported for an EXR output alone; for a PNG the field stays empty, whatever MatteCompression
    // answered.
    if (options.compression != input &&
        layerio::OutputFormatOf(output, "-o") == layerio::OutputFormat::Exr) {
        outcome.replacedCompression = input;
    }
    outcome.unmatted = rendered.check.unmatted;
    outcome.unmatched = rendered.unmatched;
    // One note is chosen: an unmatted layer goes before unmatched patterns, and with neither the
    // check's own note is passed on, which may be empty. The outcome still carries both facts, so
    // the caller's counts do not depend on this choice.
    if (rendered.check.unmatted) {
        outcome.note = rendered.check.note + ": the effect leaves the layer unmatted; wrote " +
                       output + " unmatted";
    } else if (!rendered.unmatched.empty()) {
        std::string patterns;
        for (const std::string& p : rendered.unmatched) {
            patterns += (patterns.empty() ? "" : ", ") + p;
        }
        outcome.note = "note: " + rendered.layer->source + ": " + patterns +
                       " matches no name in this frame, which it leaves out of the matte";
    } else {
        outcome.note = rendered.check.note;
    }
    // The loader's warnings come first, each a line of its own.
    for (auto w = rendered.check.warnings.rbegin(); w != rendered.check.warnings.rend(); ++w) {
        // Walked backwards because each warning is put in front of the text so far: warnings a and
        // b with note n come out as a, b, n. The caller prints the program's name before the first
        // line only, so it is inserted here after each line break.
        outcome.note = outcome.note.empty() ? *w : *w + "\nzarnith-host: " + outcome.note;
    }
    // Nothing below needs the layer: its windows, its compression and the source name in the note
    // were copied above.
    rendered.layer.reset();
    layerio::WriteImage(output, buffers.output, options);
    if (!keepOutput) {
        buffers.output = refhost::Image();
    }
    return outcome;
}

// RenderFile, with memory that runs out reported as such, with the frame's figure.
FrameOutcome RenderOrSayMemoryRanOut(LayerSession& session, const refhost::FrameSettings& settings,
                                     const layerio::OutputOptions& outputOptions,
                                     const std::string& output, int frame, FrameBuffers& buffers,
                                     bool keepOutput) {
    try {
        return RenderFile(session, settings, outputOptions, output, frame, buffers, keepOutput);
    } catch (const std::bad_alloc&) {
        // The buffers go first, which frees their memory before the message is put together. With
        // keepGoing the worker then begins its next frame with empty ones.
        buffers = FrameBuffers();
        throw ProgramError(
            layerio::OutOfMemoryMessage(session.input().expand(frame), session.frameMemory(frame)));
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A farm task's check of the frames it wrote, before it ends: each one verified whole and stamped
// with its size and time. A frame that is not whole becomes failed; its fault goes into `errors`.
void VerifyTaskFrames(const RenderOptions& o, const FramePattern& output,
                      std::vector<farm::TaskFrame>& frames, std::map<int, std::string>& errors) {
    VerifyOptions v;
    v.output = o.output;
    const bool downsampled = o.downsample.x.num != int32_t(o.downsample.x.den) ||
                             o.downsample.y.num != int32_t(o.downsample.y.den);
    if (!downsampled) {
        // The input is named as `like` at full resolution only; at 1/2 the output has other
        // dimensions than the input.
        v.like = o.input;
    }
    for (farm::TaskFrame& f : frames) {
        // Failed and unrendered frames keep the state and the error that the workers recorded.
        if (f.state != farm::FrameState::Written && f.state != farm::FrameState::Unmatted) {
            continue;
        }
        v.frames = {f.frame, f.frame};
        const std::vector<FrameFault> faults = FindFrameFaults(v);
        // StampFrame runs only when no fault was found, and its failure is reported as a file that
        // cannot be read. Of several faults the first is kept. The entry in `errors` makes the
        // whole render end as failed, although the effect had succeeded on this frame.
        if (!faults.empty() || !farm::StampFrame(output.expand(f.frame), f)) {
            errors[f.frame] = faults.empty() ? output.expand(f.frame) + ": cannot be read"
                                             : faults[0].why + " (checked after writing it)";
            f.state = farm::FrameState::Failed;
        }
    }
}

} // namespace

// The order of the steps matters: the selection is settled before session.worker() makes the other
// sessions, and the threads are joined before their records are read without the lock. An
// exception from the set-up ends in the catch at the bottom as one line and ExitFailed, while one
// from a single frame is caught inside the worker loop.
int RunRender(const RenderOptions& o, std::ostream& out, std::ostream& err) {
    if (o.each || o.pack) {
        return RunRenderEach(o, out, err);
    }
    try {
        // The arguments first, before the plug-in loads (the session checks INPUT again).
        const FramePattern input(o.input, "INPUT");
        const FramePattern output(o.output, "-o");
        // Called for its check alone; the answer is dropped here and asked for again per frame.
        layerio::OutputFormatOf(o.output, "-o");
        CheckFrameField(input, "INPUT " + o.input, o.frames, o.framesText);
        CheckFrameField(output, "-o " + o.output, o.frames, o.framesText,
                        "; every frame would overwrite one file");
        const FrameRange range = o.frames.value_or(FrameRange{});
        CheckOutputsSpareInputs(input, output, range);
        std::vector<int> frameNumbers = o.frameList;
        // A list keeps its gaps: 1-3,7 gives four frames, where the range 1-7 gives seven. From
        // here on the workers address frames by their index in this list, not by their number.
        if (frameNumbers.empty()) {
            for (int i = 0; i < range.count(); ++i) {
                frameNumbers.push_back(range.first + i);
            }
        }
        const auto started = std::chrono::steady_clock::now();
        const bool task = !o.taskResult.empty();
        if (task) {
            // endl flushes, so the log names the task's frames before the slow work begins.
            out << farm::TaskLogHeader(frameNumbers) << std::endl;
        }
        LayerSession session(o);
        session.controls().apply(o.controls);
        if (!DecideSequenceSelection(session, o, input, err)) {
            return ExitFailed;
        }
        // keepGoing skips this pass over the headers, since one frame's fault must not stop the
        // others.
        if (o.frames && !o.keepGoing) {
            // IDs that cannot be trusted in any frame's headers refuse the render before a
            // frame is written.
            for (int i = 0; i < range.count(); ++i) {
                const std::string fault = layerio::IdStorageFault(
                    session.input().expand(range.first + i), session.request());
                if (!fault.empty()) {
                    err << "zarnith-host: " << fault << "\n";
                    return ExitFailed;
                }
            }
        }
        refhost::FrameSettings settings;
        settings.depth = o.depth;
        settings.downsampleX = o.downsample.x;
        settings.downsampleY = o.downsample.y;
        layerio::OutputOptions outputOptions;
        // Both defaults follow the depth: 8 gives an 8-bit PNG or a half EXR, 16 a 16-bit PNG or a
        // half EXR, 32 a 16-bit PNG or a float EXR. An explicit --png-bits or --exr-type wins over
        // them.
        outputOptions.pngBits = o.pngBits.value_or(o.depth == 8 ? 8 : 16);
        outputOptions.exrHalf = o.exrType.empty() ? o.depth != 32 : o.exrType == "half";

        const int count = int(frameNumbers.size());
        // A job count from the user is only capped by the frames, so -j 8 on 3 frames runs 3.
        // Otherwise the number is worked out from the memory figure of the first listed frame,
        // which stands for all of them.
        const int jobs = o.jobs > 0 ? std::min(o.jobs, count)
                                    : DefaultJobs(count, session.frameMemory(frameNumbers[0]).bytes,
                                                  layerio::MaxFrameBytes(o.layer.maxBytes));
        if (jobs > 1) {
            ReturnLargeBuffersWhenFreed();
        }
        // Both calls take the final job count and come before a worker thread starts, so the
        // sharing is settled when the first frame is read.
        layerio::ShareExrThreads(jobs);
        refhost::ShareCpusAmongFrames(jobs);
        ProgressBar bar(count, jobs, !o.quiet && isatty(STDERR_FILENO));
        CatchInterrupt();

        std::vector<std::unique_ptr<LayerSession>> workers;
        // The calling thread works with `session` itself in slot 0, so jobs - 1 further sessions
        // are enough. Slot j uses workers[j - 1].
        for (int j = 1; j < jobs; ++j) {
            workers.push_back(session.worker());
        }
        std::atomic<int> next{0};
        // Stops the threads from taking another frame. It does not end a frame in flight; only a
        // stop request does that, through the progress hook.
        std::atomic<bool> failed{false};
        // Held for each write to the records below while the threads run. After the joins they are
        // read without it.
        std::mutex results;
        std::map<int, std::string> errors; // by frame
        std::map<int, std::string> notes;
        std::map<std::string, int> unmatchedIn; // a pattern: the frames it matched nothing in
        std::map<Imf::Compression, std::vector<int>> replaced; // the frames written with ZIP
        int unmatted = 0;
        std::vector<farm::TaskFrame> outcomes(
            static_cast<size_t>(count)); // by index; Unrendered until done
        // The numbers are filled in beforehand, so that a frame no thread reached can still be
        // named in the messages and in the task's result.
        for (int i = 0; i < count; ++i) {
            outcomes[size_t(i)].frame = frameNumbers[size_t(i)];
        }
        // The body of each thread. `slot` is its part of the progress bar; `worker` is a session
        // no other thread uses, since the hook set here belongs to this slot.
        const auto work = [&](LayerSession& worker, int slot) {
            worker.onProgress([&bar, slot](int32_t current, int32_t total) {
                if (total > 0) {
                    bar.update(slot, std::clamp(double(current) / double(total), 0.0, 1.0));
                }
                // False asks the effect to end the frame in flight. This is how Ctrl-C reaches a
                // frame that has already begun.
                return !StopRequested();
            });
            FrameBuffers buffers; // kept from frame to frame (the output by one thread alone)
            // next++ is atomic, so no two threads get the same index. Each thread takes one index
            // too many before it leaves, so `next` ends beyond count; that does no harm, because i
            // is tested before it is used.
            for (int i = next++; i < count && !failed && !StopRequested(); i = next++) {
                const int frame = frameNumbers[size_t(i)];
                farm::TaskFrame& outcome = outcomes[size_t(i)];
                const auto frameStart = std::chrono::steady_clock::now();
                try {
                    const FrameOutcome r =
                        RenderOrSayMemoryRanOut(worker, settings, outputOptions,
                                                output.expand(frame), frame, buffers, jobs == 1);
                    // Taken after the render, so the frames themselves run side by side and only
                    // the bookkeeping waits.
                    std::lock_guard<std::mutex> lock(results);
                    if (!r.note.empty()) {
                        notes[frame] = r.note;
                    }
                    unmatted += r.unmatted ? 1 : 0;
                    outcome.state =
                        r.unmatted ? farm::FrameState::Unmatted : farm::FrameState::Written;
                    outcome.seconds = SecondsSince(frameStart);
                    for (const std::string& p : r.unmatched) {
                        ++unmatchedIn[p];
                    }
                    if (r.replacedCompression) {
                        replaced[*r.replacedCompression].push_back(frame);
                    }
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(results);
                    // A frame stopped in flight by a signal was not rendered rather than failed.
                    if (!StopRequested()) {
                        errors[frame] = e.what();
                        outcome.state = farm::FrameState::Failed;
                        outcome.seconds = SecondsSince(frameStart);
                    }
                    // Without keepGoing an exception of any kind ends the handing out of frames.
                    // Frames already begun on other threads run on and are recorded as usual.
                    failed = !o.keepGoing;
                }
                // Reached after the catch as well, so a failed frame also advances the bar.
                bar.frameDone(slot);
            }
        };
        std::vector<std::thread> threads;
        for (int j = 1; j < jobs; ++j) {
            // std::ref is needed because std::thread copies its arguments, while the lambda takes
            // the session by reference.
            threads.emplace_back(work, std::ref(*workers[size_t(j - 1)]), j);
        }
        work(session, 0);
        for (std::thread& t : threads) {
            t.join();
        }
        bar.finish();
        if (task) {
            // Checked after the joins, when no thread writes an output any more, and before the
            // result file, which then holds the checked states. Errors added here count towards
            // the exit code below.
            VerifyTaskFrames(o, output, outcomes, errors);
            farm::WriteTaskResult(o.taskResult, outcomes);
        }
        // A task's log ends with each frame's time and the totals, after the messages.
        const auto finish = [&](int code) {
            if (task) {
                // Flushed before the summary is printed, so that the messages stand above it where
                // both streams go into one log.
                err.flush();
                farm::PrintTaskSummary(outcomes, SecondsSince(started), out);
                out.flush();
            }
            return code;
        };
        std::vector<int> unrendered;
        for (const farm::TaskFrame& f : outcomes) {
            // Covers frames that were never taken and frames stopped in flight, since the catch
            // above leaves the state of the latter alone.
            if (f.state == farm::FrameState::Unrendered) {
                unrendered.push_back(f.frame);
            }
        }

        // A pattern that no frame matched is the error, and its frames' notes say nothing more.
        for (const auto& [pattern, frames] : unmatchedIn) {
            // The counts decide: no match in 10 of 10 frames is an error, in 9 of 10 it is left to
            // the notes. The comparison with `count` means something only if each frame was
            // rendered, hence the tests for errors and a stop. With keepGoing the notes are
            // printed instead.
            if (frames == count && errors.empty() && !StopRequested() && !o.keepGoing) {
                err << "zarnith-host: " << pattern << ": no frame of " << o.framesText
                    << " has a name that matches it\n";
                return finish(ExitFailed);
            }
        }
        for (auto& [compression, frames] : replaced) {
            // The frames were appended as the threads finished them, so 3 can stand before 1.
            std::sort(frames.begin(), frames.end());
            err << "zarnith-host: " << CompressionNote(o, compression, frames, true) << "\n";
        }
        for (const auto& [frame, note] : notes) {
            err << "zarnith-host: " << note << "\n";
        }
        // The map is ordered by frame, so of several errors the one of the lowest frame is
        // printed, not the one that happened first.
        if (!errors.empty() && !o.keepGoing && !StopRequested()) {
            err << "zarnith-host: " << errors.begin()->second << "\n";
            return finish(ExitFailed);
        }
        // Reached with keepGoing or after a stop. Each error is printed in the order of the
        // frames, then one line that sums them up.
        if (!errors.empty()) {
            std::vector<int> failedFrames;
            for (const auto& [frame, error] : errors) {
                err << "zarnith-host: " << error << "\n";
                failedFrames.push_back(frame);
            }
            err << "zarnith-host: " << errors.size() << " of " << count
                << " frames failed: " << FrameListText(failedFrames) << "\n";
        }
        // Comes after the frames' own errors, so that a stop does not hide a failure that happened
        // before it.
        if (StopRequested()) {
            err << "zarnith-host: interrupted: " << unrendered.size() << " of " << count
                << " frames not rendered: " << FrameListText(unrendered) << "\n";
            return finish(ExitFailed);
        }
        if (!errors.empty()) {
            return finish(ExitFailed);
        }
        if (!o.quiet && !task) {
            if (!o.frames) {
                out << "wrote " << o.output << "\n";
            } else {
                out << "wrote " << count << " frames: " << output.expand(frameNumbers.front())
                    << " to " << output.expand(frameNumbers.back()) << "\n";
            }
        }
        // Reached only when no frame failed and no stop was requested; unmatted frames were
        // written and alter just the code.
        return finish(unmatted > 0 ? ExitUnmatted : ExitOk);
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

namespace {

// The flags' values live as long as the command: until main() has run it.
struct RenderFlags : SessionCommandFlags {
    RenderOptions options;
    int pngBits = 16;
    // Tells a --png-bits that was given from the initial 16 in pngBits. Without the flag o.pngBits
    // stays unset, and RunRender lets the depth decide.
    CLI::Option* pngBitsOption = nullptr;
    std::string downsample;
    std::string frames;
    farm::FarmOptions farm;
    CLI::App* command = nullptr;

    // Fills in what the program's own parsers read; false (the error printed) for a selection
    // that cannot be; throws ProgramError for a value no parser takes.
    bool read(std::ostream& err) {
        RenderOptions& o = options;
        if (!downsample.empty()) {
            o.downsample = ParseDownsample(downsample, "--downsample");
        }
        // A comma makes the text a list; 5-9 goes to the range parser. For 1-3,7,9-12 the range
        // becomes 1 to 12, which serves the checks that take a range, while frameList holds the
        // frames to render.
        if (frames.find(',') != std::string::npos) {
            o.frameList = ParseFrameList(frames);
            o.frames = FrameRange{o.frameList.front(), o.frameList.back()};
            o.framesText = frames;
        } else {
            ParseFrames(frames, o.frames, o.framesText);
        }
        parse(o);
        // The callers print nothing for false: one answers ExitUsage, the other returns no
        // options.
        if (!select(o, o.controls, err)) {
            return false;
        }
        if (pngBitsOption->count() > 0) {
            o.pngBits = pngBits;
        }
        // Placed after the frames are parsed, since CheckEachArguments holds the frame field of -o
        // against o.frames.
        if (o.each || o.pack) {
            CheckEachArguments(o);
        } else if (EachOutputPattern(o.output).namesObjects()) {
            throw ProgramError("-o " + o.output +
                               ": %n and %i name the files of --each, a matte per object");
        }
        return true;
    }
};

// CLI11 keeps references to the fields bound here and writes into them when it parses. The struct
// therefore lives on the heap and is shared, so that its address stays the same after this
// function returns.
std::shared_ptr<RenderFlags> DeclareRender(CLI::App& program, const std::string& defaultPlugin) {
    auto f = std::make_shared<RenderFlags>();
    RenderOptions& render = f->options;
    // Set before the flags are declared, so it stands when none of them names a plug-in.
    render.pluginPath = defaultPlugin;
    CLI::App* cmd = program.add_subcommand(
        "render", "matte one frame, or a sequence (INPUT and -o with a frame field, --frames)");
    f->command = cmd;
    cmd->add_option("INPUT", render.input, "the OpenEXR layer (shot.%04d.exr for a sequence)")
        ->required();
    cmd->add_option("-o,--output", render.output, "the output, .exr or .png")->required();
    f->controls.add(cmd, "ID Selection: the ID to keep (default 0); several (2,5,9) keep them all",
                    true);
    cmd->add_option("--depth", render.depth, "bits per component the host renders at")
        ->check(CLI::IsMember({8, 16, 32}))
        ->capture_default_str();
    cmd->add_option("--downsample", f->downsample,
                    "render at a lower resolution: N/D, or NX/DX,NY/DY");
    cmd->add_option("--frames", f->frames,
                    "the frames of a sequence: FIRST-LAST, or a list of them (1-3,7,9-12)");
    cmd->add_option("-j,--jobs", render.jobs,
                    "frames rendered at once, on as many threads (default: one per core, as many "
                    "as half the available memory holds)")
        ->check(CLI::Range(1, 256));
    cmd->add_flag("-q,--quiet", render.quiet, "no progress bar and no summary");
    cmd->add_flag("--keep-going", render.keepGoing,
                  "render every frame that can be, then exit 1 naming the frames that failed "
                  "(without it, the first failed frame stops the render)");
    f->pngBitsOption = cmd->add_option("--png-bits", f->pngBits,
                                       "PNG output: 8 or 16 bits (default 8 at "
                                       "--depth 8, else 16)")
                           ->check(CLI::IsMember({8, 16}));
    cmd->add_option("--exr-type", render.exrType,
                    "EXR output: half or float (default float at --depth 32, else half)")
        ->check(CLI::IsMember({"half", "float"}));
    cmd->add_flag("--each", render.each,
                  "a matte per object the selection picks (every object but ID 0 without one): "
                  "-o names each file by %n (its name, made safe) or %i (its ID)");
    cmd->add_flag("--pack", render.pack,
                  "one EXR a frame holding a matte channel per object, <name>.A (ZIP)");
    f->session.addLayerFlags(cmd, render);
    cmd->add_flag("--allow-lossy-ids", render.layer.allowLossyIds,
                  "render IDs whose storage may have changed them (half or lossily compressed "
                  "Cryptomatte IDs, a half ID pass beyond 2048 or under B44), with a warning, "
                  "where they are otherwise refused");
    f->selection.add(cmd, f->controls);
    f->session.addPluginFlags(cmd, render);
    farm::AddFarmFlags(cmd, f->farm);
    cmd->add_option("--task-result", render.taskResult,
                    "a farm task's result file: each frame verified once written, its outcome, "
                    "size and time written here; a log header and a line per frame printed")
        ->group("Render farm");
    cmd->footer(SelectionHelp() + layerio::ColourChannelsHelp() +
                layerio::RecognisedChannelNamesHelp() + farm::FarmHelp() +
                "Float IDs are rounded to the nearest whole number; a value outside the\n"
                "channel's range (object IDs 0 to 65535, material IDs 0 to 255) is an error.\n" +
                ExitCodesHelp());
    return f;
}

} // namespace

ProgramCommand AddRenderCommand(CLI::App& program, const std::string& defaultPlugin) {
    const std::shared_ptr<RenderFlags> f = DeclareRender(program, defaultPlugin);
    return {f->command, [f](std::ostream& out, std::ostream& err) {
                // read() throws for a bad value but returns false for a refused selection. This
                // carries the second case from the parsing step to the running step, which turns
                // it into ExitUsage.
                bool selected = false;
                return ParseThenRun(
                    err, [&] { selected = f->read(err); },
                    [&] {
                        if (!selected) {
                            return ExitUsage;
                        }
                        // Tested here rather than in read(), as part of choosing between the farm
                        // and a local render. --pack passes, because it has one output pattern
                        // however many objects there are.
                        if (!f->farm.scheduler.empty() && f->options.each) {
                            err << "zarnith-host: --each with --farm: a farm job renders one "
                                   "output pattern; use --pack, or --each without --farm\n";
                            return ExitUsage;
                        }
                        if (!f->farm.scheduler.empty()) {
                            return farm::RunFarmRender(f->options, f->farm,
                                                       ThisProgram("zarnith-host"), out, err);
                        }
                        return RunRender(f->options, out, err);
                    });
            }};
}

// Uses a CLI::App of its own, so the running program's flags are untouched. The options are
// returned as a copy, since the flags end with this call.
std::optional<RenderOptions> ParseRenderWords(const std::vector<std::string>& words,
                                              const std::string& defaultPlugin, std::ostream& err) {
    CLI::App program;
    const std::shared_ptr<RenderFlags> f = DeclareRender(program, defaultPlugin);
    // parse() consumes the vector it is given, from the back, so it gets a reversed copy and
    // `words` stays whole.
    std::vector<std::string> reversed(words.rbegin(), words.rend()); // as CLI11 takes them
    try {
        program.parse(reversed);
        if (f->read(err)) {
            return f->options;
        }
    } catch (const CLI::Error& e) {
        err << "zarnith-host: " << e.what() << "\n";
    } catch (const ProgramError& e) {
        err << "zarnith-host: " << e.what() << "\n";
    }
    return std::nullopt;
}

} // namespace zarnith_host
