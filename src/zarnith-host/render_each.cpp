/*
 * Renders one matte per object, as a file for each or as the channels of one EXR per frame.
 * RunRenderEach settles an EachPlan with the objects, output patterns and settings, which the
 * worker threads share and only read. For each frame, RenderFrameEach selects one object after
 * another in its own session and passes the image to OutputWriters, or its alpha to PackPlanes.
 * The list of objects is written before the first frame, and ReadObjectList reads such a list
 * back. Notes and errors gather under a mutex and are printed after the joins.
 */
#include "zarnith-host/render_each.h"
#include "zarnith-host/compression_note.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <half.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "host/world.h"
#include "layerio/atomic_file.h"
#include "layerio/exr_io.h"
#include "layerio/exr_lossless.h"
#include "layerio/frame_memory.h"
#include "layerio/layer_file.h"
#include "layerio/parallel_rows.h"
#include "layerio/shown_text.h"
#include "zarnith-host/frame_list.h"
#include "zarnith-host/job_sizing.h"
#include "zarnith-host/output_overlap.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/progress_bar.h"
#include "zarnith-host/sequence_selection.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {
namespace {

// WriteObjectList writes this line and ReadObjectList requires it unchanged, so a new wording
// makes existing lists unreadable.
constexpr const char* ListHeader = "ID\tfile name\tname";
// The bytes a file's name may hold (NAME_MAX).
constexpr size_t MaxFileNameBytesOnDisk = 255;

// Writes a frame's outputs on threads of their own while the session renders the next object:
// at most as many outputs wait as there are writers, and each output's buffer comes back for a
// later render instead of being allocated (and first touched) anew.
class OutputWriters {
public:
    // At least one writer, since with a capacity of zero submit() would wait for ever. The threads
    // start in the body, not in the initialiser list, so busy_, closing_ and failure_, declared
    // after threads_, are set before run() reads them.
    explicit OutputWriters(int writers) : capacity_(size_t(std::max(writers, 1))) {
        for (size_t i = 0; i < capacity_; ++i) {
            threads_.emplace_back([this] { run(); });
        }
    }
    // run() returns only once the queue is empty, so outputs already submitted are still written,
    // also when an exception leaves the frame early. A failure at this point is not thrown;
    // finish() must be called to learn of it.
    ~OutputWriters() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    OutputWriters(const OutputWriters&) = delete;
    OutputWriters& operator=(const OutputWriters&) = delete;

    // A buffer for the next render: one that a written output gave back, else an empty one.
    refhost::Image spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spares_.empty()) {
            return refhost::Image();
        }
        refhost::Image image = std::move(spares_.back());
        spares_.pop_back();
        return image;
    }
    // Writes `image` by `write` on a writer thread; waits while every writer is busy. Throws the
    // first failure of an earlier write.
    void submit(refhost::Image image, std::function<void(refhost::Image&)> write) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Queued and running outputs count together: with 4 writers, 2 queued and 2 being written
        // make the next submit wait. A stored failure ends the wait too, so the caller hears of it
        // before it renders more.
        changed_.wait(lock, [&] { return queue_.size() + busy_ < capacity_ || failure_; });
        rethrow();
        queue_.push_back({std::move(image), std::move(write)});
        changed_.notify_all();
    }
    // Waits for every output; throws the first failure.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Unlike the wait in submit(), this one is not cut short by a failure: when it ends, no
        // writer is still at work on an output.
        changed_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
        rethrow();
    }

private:
    struct Task {
        refhost::Image image;
        std::function<void(refhost::Image&)> write;
    };
    // Called with the mutex held. The failure is cleared before it is thrown, so that it is
    // reported once.
    void rethrow() {
        if (failure_) {
            std::exception_ptr f = failure_;
            failure_ = nullptr;
            std::rethrow_exception(f);
        }
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            // The wait ends for a task or for closing, so an empty queue means closing with
            // nothing left to write.
            if (queue_.empty()) {
                return;
            }
            Task task = std::move(queue_.front());
            queue_.pop_front();
            // Raised before the lock is given up, so that the task just taken off the queue still
            // counts for submit() and finish() while it is being written.
            ++busy_;
            lock.unlock();
            std::exception_ptr failed;
            // An exception that left a thread's function would end the program, so it is kept for
            // the submitting thread to rethrow.
            try {
                task.write(task.image);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            --busy_;
            // The first failure not yet reported is kept and later ones are dropped. The buffer
            // goes back to the spares after a failed write as well.
            if (failed && !failure_) {
                failure_ = failed;
            }
            spares_.push_back(std::move(task.image));
            // A waiting submit() or finish() and the idle writers sleep on the same variable, so
            // all are woken: a single wake-up could go to a writer that has nothing to do.
            changed_.notify_all();
        }
    }

    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    std::vector<refhost::Image> spares_;
    std::vector<std::thread> threads_;
    size_t busy_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
};

// One frame's mattes as the channels of a pack: an object's alpha, stored as the outputs' type.
class PackPlanes {
public:
    PackPlanes(size_t objects, bool inHalf) : half_(inHalf), planes_(objects) {}

    // Expects images of one size for all objects: each call overwrites width_ and height_, and
    // write() applies the last values to all planes. A half plane of 1920 x 1080 takes 4147200
    // bytes.
    void take(size_t object, const refhost::Image& image) {
        width_ = image.width();
        height_ = image.height();
        std::vector<char>& plane = planes_[object];
        const size_t bytes = half_ ? sizeof(half) : sizeof(float);
        plane.resize(size_t(width_) * size_t(height_) * bytes);
        // Each block writes rows of its own into a plane that already has its full size, so blocks
        // can run side by side without a lock.
        layerio::ForEachRowBlock(height_, width_, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) {
                char* row = plane.data() + size_t(y) * size_t(width_) * bytes;
                // The integer depths are divided by the host's maximum, so that full alpha is
                // stored as 1. Float alpha is copied unscaled and is not clamped.
                switch (image.depth()) {
                case 32:
                    copyRow<PixelF32>(image.pixels<PixelF32>(y), 1.0f, row);
                    break;
                case 16:
                    copyRow<Pixel16>(image.pixels<Pixel16>(y), 1.0f / float(WorldMax16), row);
                    break;
                default:
                    copyRow<Pixel8>(image.pixels<Pixel8>(y), 1.0f / float(WorldMax8), row);
                    break;
                }
            }
        });
    }

    void write(const std::string& path, const EachObjects& objects, layerio::ExrWindows windows) {
        const Imath::Box2i& d = windows.data;
        // The windows come from the input and fit only if the matte has the same size. A data
        // window from 0 to 1919 is 1920 wide, hence the + 1, and does not fit a matte rendered at
        // 960; both windows then start at 0,0 with the matte's own size. The 64-bit subtraction
        // cannot overflow for windows with far corners.
        if (int64_t(d.max.x) - d.min.x + 1 != width_ || int64_t(d.max.y) - d.min.y + 1 != height_) {
            windows.data = Imath::Box2i({0, 0}, {width_ - 1, height_ - 1});
            windows.display = windows.data;
        }
        const size_t bytes = half_ ? sizeof(half) : sizeof(float);
        std::vector<layerio::ExrSlice> slices;
        for (size_t k = 0; k < planes_.size(); ++k) {
            // The slice points into the plane without copying it, so planes_ must stay as it is
            // until the file is written. The last two values are the steps from pixel to pixel and
            // from row to row: 2 and 3840 bytes for half at a width of 1920.
            slices.push_back({objects.objects[k].fileName + ".A", half_ ? Imf::HALF : Imf::FLOAT,
                              planes_[k].data(), bytes, bytes * size_t(width_)});
        }
        layerio::WriteExr(path, windows, slices, Imf::ZIP_COMPRESSION);
    }

private:
    template <typename Pixel> void copyRow(const Pixel* p, float scale, char* row) const {
        if (half_) {
            half* o = reinterpret_cast<half*>(row);
            for (int32_t x = 0; x < width_; ++x) {
                o[x] = half(float(p[x].alpha) * scale);
            }
        } else {
            float* o = reinterpret_cast<float*>(row);
            for (int32_t x = 0; x < width_; ++x) {
                o[x] = float(p[x].alpha) * scale;
            }
        }
    }

    bool half_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<std::vector<char>> planes_;
};

// What became of one frame.
struct EachOutcome {
    std::string note;
    // Set as soon as one object's render leaves the layer unmatted, whatever the others gave.
    bool unmatted = false;
    std::optional<Imf::Compression> replacedCompression;
};

// What holds for all frames, settled before the threads start. It refers to the options rather
// than copying them, so they must outlive it.
struct EachPlan {
    const RenderOptions& options;
    EachObjects objects;
    std::vector<FramePattern> outputs; // by object (--each), or the one pack pattern
    refhost::FrameSettings settings;
    layerio::OutputOptions outputOptions;
    int writers = 1;
};

// Narrows the session's selection to one object at a time, so the session and the buffers must
// belong to the calling thread alone. One index k ties things together: the object, its number in
// this frame, its output pattern and its plane in the pack.
EachOutcome RenderFrameEach(LayerSession& session, const EachPlan& plan, int frame,
                            FrameBuffers& buffers, const std::function<void(double)>& progress) {
    // Held until the end of the call, which still names its source. The session keeps one frame,
    // so the renders below do not read the file again.
    const std::shared_ptr<layerio::Layer> layer = session.frame(frame);
    const layerio::AuxKind kind = session.controls().kind();
    const std::vector<std::optional<uint32_t>> numbers = NumbersInFrame(plan.objects, *layer, kind);
    layerio::OutputOptions options = plan.outputOptions;
    options.windows = layer->windows;
    const Imf::Compression input = layer->compression;
    options.compression = layerio::MatteCompression(input, options.exrHalf);
    EachOutcome outcome;
    const bool pack = plan.options.pack;
    // A pack is always written with ZIP, so a replaced compression is reported for separate files
    // only.
    if (!pack && options.compression != input &&
        layerio::OutputFormatOf(plan.options.output, "-o") == layerio::OutputFormat::Exr) {
        outcome.replacedCompression = input;
    }
    const size_t count = plan.objects.objects.size();
    std::optional<PackPlanes> planes;
    if (pack) {
        planes.emplace(count, options.exrHalf);
    }
    OutputWriters writers(plan.writers);
    for (size_t k = 0; k < count && !StopRequested(); ++k) {
        // An object that is absent from this frame is rendered with an empty list rather than
        // skipped, so that its file or channel exists in each frame. An empty list is not the
        // nullopt used after the loop, which ends this selecting by number.
        session.selectNumbers(numbers[k] ? std::vector<uint32_t>{*numbers[k]}
                                         : std::vector<uint32_t>{});
        // submit() moved the previous output away, so another buffer is needed here. A pack copies
        // the alpha out and goes on rendering into the same one.
        if (!pack) {
            buffers.output = writers.spare();
        }
        const RenderedLayer rendered = session.render(frame, plan.settings, buffers);
        // An unmatted note replaces whatever stood before, while an ordinary one is taken only if
        // there is none yet, so a frame ends with a single note for all its objects.
        if (rendered.check.unmatted) {
            outcome.unmatted = true;
            outcome.note = rendered.check.note + ": the effect leaves the layer unmatted";
        } else if (outcome.note.empty()) {
            outcome.note = rendered.check.note;
        }
        if (pack) {
            planes->take(k, buffers.output);
        } else {
            const std::string path = plan.outputs[k].expand(frame);
            // The path and the options are captured by value, because the writer may still be at
            // work when this iteration has ended.
            writers.submit(std::move(buffers.output), [path, options](refhost::Image& image) {
                layerio::WriteImage(path, image, options);
            });
        }
        // Reports the objects finished so far: after the third of four, 0.75. The caller's hook
        // adds the running object's own progress to it.
        progress(double(k + 1) / double(count));
    }
    // Done before finish(), which may throw a failed write, so that the session does not keep the
    // last object's selection in that case.
    session.selectNumbers(std::nullopt);
    writers.finish();
    // A stop may have ended the loop before each object had its turn. Throwing here keeps a pack
    // with unfilled planes from being written, and the frame from being counted as rendered.
    if (StopRequested()) {
        throw ProgramError(layer->source + ": interrupted");
    }
    if (pack) {
        planes->write(plan.outputs[0].expand(frame), plan.objects, options.windows);
    }
    return outcome;
}

// -o as the plan's patterns: one per object, or the pack's one; refuses what cannot be.
std::vector<FramePattern> OutputPatterns(const RenderOptions& o, const EachObjects& objects) {
    const EachOutputPattern pattern(o.output);
    std::vector<FramePattern> out;
    if (o.pack) {
        out.emplace_back(o.output, "-o");
        return out;
    }
    const int frame = o.frames ? o.frames->last : 0; // the widest frame number
    // The lengths are checked for all objects here, so a name that is too long ends the run before
    // the first frame instead of in the middle of one.
    for (const EachObject& object : objects.objects) {
        out.emplace_back(pattern.forObject(object), "-o");
        const std::string path = out.back().expand(frame);
        const size_t slash = path.find_last_of('/');
        // Counts the part after the last slash: mattes/a.exr has a name of 5 bytes. Without a
        // slash the whole path is the name.
        const size_t bytes = path.size() - (slash == std::string::npos ? 0 : slash + 1);
        if (bytes > MaxFileNameBytesOnDisk) {
            throw ProgramError("-o " + o.output + ": the file of " + object.id + " (" + path +
                               ") has a name of " + std::to_string(bytes) + " bytes, more than " +
                               std::to_string(MaxFileNameBytesOnDisk) +
                               " a file name may hold; shorten the rest of -o");
        }
    }
    return out;
}

} // namespace

// Throws ProgramError for a combination that cannot be. The command's flags call it while parsing
// and RunRenderEach calls it again, so options that were built without the parser are held to the
// same rules.
void CheckEachArguments(const RenderOptions& o) {
    if (o.each && o.pack) {
        throw ProgramError("--each and --pack: choose one (a file per object, or one file a "
                           "frame with a channel per object)");
    }
    const EachOutputPattern pattern(o.output);
    if (o.each && !pattern.namesObjects()) {
        throw ProgramError("-o " + o.output +
                           ": --each writes a file per object; name it with %n (the object's "
                           "name) or %i (its ID), such as mattes/%n.exr");
    }
    if (o.pack) {
        if (pattern.namesObjects()) {
            throw ProgramError("-o " + o.output +
                               ": --pack writes one file a frame; %n and %i name --each's files");
        }
        if (layerio::OutputFormatOf(o.output, "-o") != layerio::OutputFormat::Exr) {
            throw ProgramError("-o " + o.output + ": --pack writes an EXR (.exr)");
        }
    }
    layerio::OutputFormatOf(o.output, "-o");
    // A sample object lets the frame field be checked before the real objects are known:
    // mattes/%n.%04d.exr becomes mattes/x.%04d.exr, where only the frame's field is left.
    EachObject sample{"x", "1", 1, "x"};
    const FramePattern output(pattern.forObject(sample), "-o");
    CheckFrameField(output, "-o " + o.output, o.frames, o.framesText,
                    "; every frame would overwrite one file");
}

// Looks for %n and %i and steps over %% as a pair, so %%n is a percent sign and an n, not a name.
// A frame field such as %04d is passed over. The loop's bound also holds for an empty text, where
// size() - 1 would wrap around.
EachOutputPattern::EachOutputPattern(const std::string& text) : text_(text) {
    const size_t slash = text.find_last_of('/');
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        if (text[i + 1] == '%') {
            ++i;
        } else if (text[i + 1] == 'n' || text[i + 1] == 'i') {
            // In %n/a.exr the field at 0 lies before the slash at 2, so it is refused; in a/%n.exr
            // it lies after it.
            if (slash != std::string::npos && i < slash) {
                throw ProgramError("-o " + text + ": %" + text[i + 1] +
                                   " names an object's file, not its folder");
            }
            namesObjects_ = true;
            ++i;
        }
    }
}

std::string EachOutputPattern::forObject(const EachObject& object) const {
    std::string out;
    for (size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '%' && i + 1 < text_.size()) {
            const char next = text_[i + 1];
            if (next == 'n' || next == 'i') {
                out += next == 'n' ? object.fileName : object.id;
                ++i;
                continue;
            }
            if (next == '%') {
                // Stays doubled, because the result is expanded once more, for the frame number.
                out += "%%";
                ++i;
                continue;
            }
        }
        out += text_[i];
    }
    return out;
}

// Built on the unexpanded text of -o, so a run has one list for all its objects and frames:
// mattes/%n.exr has its list in mattes/%n.exr.objects.
std::string ObjectListPath(const std::string& output) {
    return output + ".objects";
}

void WriteObjectList(const std::string& path, const EachObjects& objects) {
    layerio::AtomicFile file(path);
    {
        std::ofstream list(file.tempPath(), std::ios::binary);
        list << ListHeader << "\n";
        for (const EachObject& o : objects.objects) {
            // The name comes last, so that the reader can take everything after the second tab as
            // the name.
            list << o.id << "\t" << o.fileName << "\t" << layerio::ShownText(o.name, 4096) << "\n";
        }
        // Flushed before the test, so that a full disk shows here and not unseen in the
        // destructor. The block then closes the stream, and commit() comes after that, when the
        // lines are all in the temporary file.
        list.flush();
        if (!list) {
            throw ProgramError(path + ": cannot write the list of objects");
        }
    }
    file.commit();
}

// Gives back what the list holds, which is less than what was written from: the number is 0, as it
// is not in the file, and the name is the text made by ShownText.
std::vector<EachObject> ReadObjectList(const std::string& path) {
    std::ifstream list(path, std::ios::binary);
    std::string line;
    if (!list || !std::getline(list, line) || line != ListHeader) {
        throw ProgramError(path + ": no list of objects that render --each or --pack wrote");
    }
    std::vector<EachObject> objects;
    while (std::getline(list, line)) {
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        // Two tabs in a row mean an empty file name, which is refused like a missing tab. In a
        // line with 12, hair and a name, the tabs stand at 2 and 7, so the file name is the 4
        // characters from 3.
        if (b == std::string::npos || b == a + 1) {
            throw ProgramError(
                path + ": a line that is not ID, file name and name: " + layerio::ShownText(line));
        }
        objects.push_back(
            {line.substr(b + 1), line.substr(0, a), 0, line.substr(a + 1, b - a - 1)});
    }
    return objects;
}

// The frame is the unit shared out among the jobs: one job renders all objects of its frame, with
// its writers encoding behind it. The plan, the memory check and the list of objects come before
// the threads, so a refusal there costs no rendered frame.
int RunRenderEach(const RenderOptions& o, std::ostream& out, std::ostream& err) {
    try {
        const FramePattern input(o.input, "INPUT");
        CheckFrameField(input, "INPUT " + o.input, o.frames, o.framesText);
        CheckEachArguments(o);
        RenderOptions withNames = o;
        withNames.layer.cryptomatte.namePasses = true; // the names of an ID pass's IDs
        withNames.framesKept = 1;                      // one read of a frame for all its objects
        LayerSession session(withNames);
        session.controls().apply(o.controls);
        // A plain ID control above 0 becomes a selection of that one object. With ID 0 or none the
        // selection stays empty, which picks every object but ID 0.
        if (session.selection().empty() && o.controls.id && *o.controls.id > 0) {
            layerio::SelectionRequest one;
            one.ids = {uint32_t(*o.controls.id)};
            session.select(one);
        }
        const FrameRange range = o.frames.value_or(FrameRange{});
        if (!DecideSequenceSelection(session, o, input, err)) {
            return ExitFailed;
        }
        EachPlan plan{o, FindEachObjects(session), {}, {}, {}, 1};
        plan.outputs = OutputPatterns(o, plan.objects);
        // With --each any object's file could fall on an input, so each pattern is checked; a pack
        // has one.
        for (const FramePattern& output : plan.outputs) {
            CheckOutputsSpareInputs(input, output, range);
        }
        plan.settings.depth = o.depth;
        plan.settings.downsampleX = o.downsample.x;
        plan.settings.downsampleY = o.downsample.y;
        plan.outputOptions.pngBits = o.pngBits.value_or(o.depth == 8 ? 8 : 16);
        plan.outputOptions.exrHalf = o.exrType.empty() ? o.depth != 32 : o.exrType == "half";

        const int count = range.count();
        // Beside the frame, each job holds its mattes: a pack's every channel, or the outputs
        // that wait for their writers (four floats a pixel, at most 4 besides the one rendering).
        const layerio::FrameMemory memory = session.frameMemory(range.first);
        const int64_t pixels = memory.width * memory.height;
        const size_t objects = plan.objects.objects.size();
        // At 1920 x 1080, a pack of 10 objects in half takes 10 x 2073600 x 2 bytes, about 41 MB.
        // Separate files are counted at 4 x 2073600 x 16 bytes, about 133 MB, however many objects
        // there are.
        const int64_t mattes =
            o.pack ? int64_t(objects) * pixels * (plan.outputOptions.exrHalf ? 2 : 4)
                   : 4 * pixels * 16;
        const int64_t budget = layerio::MaxFrameBytes(o.layer.maxBytes);
        // Tested before the jobs are chosen, so it also holds with -j: not even one frame would
        // fit. It needs both figures, and a zero in either skips it. Separate files are not
        // refused here; their figure only lowers the default number of jobs.
        if (o.pack && memory.bytes > 0 && budget > 0 && memory.bytes + mattes > budget) {
            throw ProgramError(
                o.input + ": a pack of " + std::to_string(objects) + " mattes of " +
                std::to_string(memory.width) + " x " + std::to_string(memory.height) +
                " pixels needs about " + layerio::BytesText(memory.bytes + mattes) +
                " with its frame, more than --max-bytes " + layerio::BytesText(budget) +
                " (--exr-type half halves the mattes; --each writes them one by one)");
        }
        // An unknown frame size is passed on as 0 without the mattes added, which would make it
        // look like a small known one.
        const int jobs =
            o.jobs > 0 ? std::min(o.jobs, count)
                       : DefaultJobs(count, memory.bytes > 0 ? memory.bytes + mattes : 0, budget);
        // The cores are split among the jobs and the result is held between 1 and 4: 16 cores with
        // 2 jobs give 8, cut to 4, and 4 cores with 8 jobs give 0, raised to 1. The memory figure
        // above counts with the same 4, so the two must change together.
        plan.writers = std::clamp(UsableCores() / std::max(jobs, 1), 1, 4);
        if (jobs > 1) {
            ReturnLargeBuffersWhenFreed();
        }
        layerio::ShareExrThreads(o.pack ? jobs : jobs * plan.writers); // files written at once
        // Written before the first frame, so the list is there even if the render fails or is
        // stopped later.
        WriteObjectList(ObjectListPath(o.output), plan.objects);
        ProgressBar bar(count, jobs, !o.quiet && isatty(STDERR_FILENO));
        CatchInterrupt();

        std::vector<std::unique_ptr<LayerSession>> workers;
        for (int j = 1; j < jobs; ++j) {
            workers.push_back(session.worker());
        }
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::mutex results;
        std::map<int, std::string> errors;
        std::map<int, std::string> notes;
        std::map<Imf::Compression, std::vector<int>> replaced;
        int unmatted = 0;
        const auto work = [&](LayerSession& worker, int slot) {
            FrameBuffers buffers;
            for (int i = next++; i < count && !failed && !StopRequested(); i = next++) {
                const int frame = range.first + i;
                // The part of the frame taken up by finished objects. With 4 objects `share` is
                // 0.25, so half-way through the third the bar gets 0.5 + 0.25 x 0.5 = 0.625.
                double done = 0.0;
                const double share = 1.0 / double(plan.objects.objects.size());
                // Set again for each frame, because it refers to the `done` and `share` of this
                // turn of the loop.
                worker.onProgress([&](int32_t current, int32_t total) {
                    if (total > 0) {
                        bar.update(slot, std::clamp(done + share * double(current) / double(total),
                                                    0.0, 1.0));
                    }
                    return !StopRequested();
                });
                try {
                    EachOutcome r;
                    try {
                        r = RenderFrameEach(worker, plan, frame, buffers,
                                            [&](double d) { done = d; });
                    } catch (const std::bad_alloc&) {
                        // Emptied before the message is built, to free their memory first; the
                        // worker's next frame allocates its own.
                        buffers = FrameBuffers();
                        throw ProgramError(layerio::OutOfMemoryMessage(worker.input().expand(frame),
                                                                       worker.frameMemory(frame)));
                    }
                    std::lock_guard<std::mutex> lock(results);
                    if (!r.note.empty()) {
                        notes[frame] = r.note;
                    }
                    unmatted += r.unmatted ? 1 : 0;
                    if (r.replacedCompression) {
                        replaced[*r.replacedCompression].push_back(frame);
                    }
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(results);
                    errors[frame] = e.what();
                    // Without keepGoing no further frame is taken, while those on other threads
                    // run to their end.
                    failed = !o.keepGoing;
                }
                bar.frameDone(slot);
            }
            // The last hook refers to variables of a loop that has ended, so it must not stay in
            // the session.
            worker.onProgress(nullptr);
        };
        std::vector<std::thread> threads;
        for (int j = 1; j < jobs; ++j) {
            threads.emplace_back(work, std::ref(*workers[size_t(j - 1)]), j);
        }
        // The calling thread is slot 0 and uses the first session, so the threads above number one
        // less than the jobs.
        work(session, 0);
        for (std::thread& t : threads) {
            t.join();
        }
        bar.finish();

        for (auto& [compression, frames] : replaced) {
            // Frames were added in the order they finished, which differs from run to run with
            // several jobs.
            std::sort(frames.begin(), frames.end());
            err << "zarnith-host: " << CompressionNote(o, compression, frames, false) << "\n";
        }
        for (const auto& [frame, note] : notes) {
            err << "zarnith-host: " << note << "\n";
        }
        // Comes before the test for a stop, because a frame interrupted in flight is recorded
        // among the errors. The plain line further down is for a stop that caught no frame in
        // flight.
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
            out << "wrote " << (o.pack ? "the mattes of " : "") << objects << " object"
                << (objects == 1 ? "" : "s") << (o.pack ? " in " : ", ") << count << " frame"
                << (count == 1 ? "" : "s") << (o.pack ? "" : " each") << ": "
                << plan.outputs.front().expand(range.first);
            // One object in one frame is shown as a single path. Otherwise the line runs from the
            // first object's first frame to the last object's last frame.
            if (plan.outputs.size() > 1 || count > 1) {
                out << " to " << plan.outputs.back().expand(range.last);
            }
            out << " (listed in " << ObjectListPath(o.output) << ")\n";
        }
        return unmatted > 0 ? ExitUnmatted : ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace zarnith_host
