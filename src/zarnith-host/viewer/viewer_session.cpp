#include "zarnith-host/viewer/viewer_session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "layerio/cryptomatte_channels.h"
#include "layerio/file_error.h"
#include "layerio/frame_memory.h"
#include "layerio/layer_file.h"
#include "layerio/pass_selection.h"
#include "refhost/usable_cpus.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/name_selection.h"
#include "zarnith-host/this_program.h"
#include "zarnith-host/viewer/copied_command.h"
#include "zarnith-host/viewer/hover_readout.h"
#include "zarnith-host/viewer/names_listing.h"
#include "zarnith-host/viewer/page_description.h"
#include "zarnith-host/viewer/rgba8_frame.h"
#include "zarnith-host/viewer/selection_text.h"
#include "zarnith-host/viewer/view_grid.h"

namespace zarnith_host::viewer {
namespace {

using nlohmann::json;

// Frames of a sequence kept in memory once read, as many of them as --max-bytes holds together
// (LayerSession::frame); the oldest goes first.
constexpr size_t MaxFramesKept = ReadoutsKept;
// Frames read ahead of the one shown, in the direction of play, and read at once: a 1920x1080
// frame takes about 60 ms to read, two and a half steps at 24 Hz.
constexpr int FramesReadAhead = 4;
constexpr unsigned MaxReadingThreads = 3;

// Threads that read ahead: one CPU stays for the host's render.
unsigned ReadingThreads() {
    const unsigned cpus = refhost::UsableCpus();
    return std::clamp(cpus > 1 ? cpus - 1 : 1u, 1u, MaxReadingThreads);
}

// The page's note: the loader's warnings, then what the layer lacks of what the controls ask for.
std::string PageNote(const ChannelCheck& check) {
    std::string note;
    for (const std::string& warning : check.warnings) {
        note += (note.empty() ? "" : "; ") + warning;
    }
    const std::string lacks =
        check.unmatted ? check.note + ": the effect leaves the layer unmatted" : check.note;
    return note.empty() ? lacks : lacks.empty() ? note : note + "; " + lacks;
}

// Whether any pixel of an ID channel holds `id`.
bool AnyPixelHas(const refhost::Channel& ids, uint32_t id) {
    for (int32_t y = 0; y < ids.height; ++y) {
        for (int32_t x = 0; x < ids.width; ++x) {
            if (refhost::GetSample(ids, x, y) == double(id)) {
                return true;
            }
        }
    }
    return false;
}

SessionOptions SessionOf(const ViewOptions& o) {
    SessionOptions s = o;
    s.layer.cryptomatte.everyRank = true;  // for the readout of a pixel's ranks
    s.layer.cryptomatte.namePasses = true; // and the names of an ID pass's IDs
    s.layer.allowLossyIds = true;          // shown with a warning on the page
    s.framesKept = MaxFramesKept;
    s.absentNamesChooseNothing = true; // the Names panel lists every frame's names
    return s;
}

// Where a frame of the sequence lacks names or patterns of the selection: "no object of this
// frame has --name "red sphere": the matte leaves it out" (all of them: the matte is empty).
std::string LackingNote(const std::vector<std::string>& unmatched) {
    std::string listed;
    for (const std::string& u : unmatched) {
        listed += (listed.empty() ? "" : ", ") + u;
    }
    return listed.empty() ? ""
                          : "no object of this frame answers " + listed +
                                ": the matte has "
                                "nothing of " +
                                (unmatched.size() == 1 ? "it" : "them");
}

double ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

ViewerSession::ViewerSession(const ViewOptions& options)
    : options_(options), displays_(options.ocioConfig), session_(SessionOf(options)),
      chosen_(!options.selection.empty() || options.controls.id.has_value()),
      loader_(
          [this](int n, const layerio::LayerRequest& request) {
              return layerio::LoadExrLayer(session_.input().expand(n), request);
          },
          [this](int n) {
              // Where the host is busy, the next render takes the frame (readAhead).
              std::unique_lock<std::mutex> lock(hostMutex_, std::try_to_lock);
              if (!lock.owns_lock()) {
                  return;
              }
              if (auto loaded = loader_.take(n); loaded && !generations_.closing()) {
                  session_.keep(n, loaded->request, std::move(loaded->layer));
              }
          },
          ReadingThreads()) {
    SessionControls& controls = session_.controls();
    controls.apply(options_.controls);
    limits_.params = &controls.params();
    limits_.controls = controls.at();
    const FrameRange range = session_.range();
    limits_.firstFrame = range.first;
    limits_.lastFrame = range.last;
    limits_.displays = &displays_;
    // The first frame must be readable before the page opens.
    const std::shared_ptr<layerio::Layer> first = frameLayer(limits_.firstFrame);
    width_ = first->width();
    height_ = first->height();
}

ViewerSession::~ViewerSession() {
    stop();
}

void ViewerSession::stop() {
    generations_.close();
}

void ViewerSession::hearProgress(uint64_t generation, bool stoppable) {
    session_.onProgress([this, generation, stoppable](int32_t current, int32_t total) {
        return generations_.goOn(generation, stoppable, current, total);
    });
}

void ViewerSession::readAhead(int n, int64_t frameBytes) {
    if (!options_.frames) {
        return;
    }
    if (n != lastShown_) {
        direction_ = n > lastShown_ ? 1 : -1;
    }
    lastShown_ = n;
    for (auto& [frame, loaded] : loader_.takeReady()) {
        session_.keep(frame, loaded.request, std::move(loaded.layer));
    }
    // As many as fit in --max-bytes beside the frame shown, by its size.
    const int64_t budget = layerio::MaxFrameBytes(options_.layer.maxBytes);
    frameBytes = std::max<int64_t>(frameBytes, 1);
    const int fit = budget > 0 ? int(std::min<int64_t>(FramesReadAhead, budget / frameBytes - 1))
                               : FramesReadAhead;
    std::vector<int> ahead;
    for (int k = 1; k <= fit; ++k) {
        const int f = n + k * direction_;
        if (f < limits_.firstFrame || f > limits_.lastFrame) {
            break;
        }
        if (!session_.holds(f)) {
            ahead.push_back(f);
        }
    }
    session_.reserve(int64_t(ahead.size()) * frameBytes);
    // The layers the readouts hold stay within --max-bytes with the session's.
    readouts_.keepOnly([this, n](int f) { return f == n || session_.holds(f); });
    loader_.want(ahead, session_.request());
}

std::shared_ptr<layerio::Layer> ViewerSession::frameLayer(int n) {
    if (!session_.holds(n)) {
        // Read ahead, or being read: the loader's copy, once it is whole.
        if (std::optional<LoadedFrame> loaded = loader_.take(n)) {
            session_.keep(n, loaded->request, std::move(loaded->layer));
        }
    }
    std::shared_ptr<layerio::Layer> layer = session_.frame(n);
    const auto held = readouts_.find(n);
    if (!held || held->layer != layer) {
        readouts_.keep(n, layer);
    }
    return layer;
}

// The first lookup takes no host lock, so a pointer move over a frame already read does not wait
// for a render. On a miss it waits for the host. If another thread filled the gap meanwhile,
// frameLayer finds that readout and keeps it.
std::shared_ptr<const FrameReadout> ViewerSession::readout(int n) {
    if (auto held = readouts_.find(n)) {
        return held;
    }
    std::lock_guard<std::mutex> lock(hostMutex_);
    frameLayer(n);
    return readouts_.find(n);
}

// Call with hostMutex_ held, as it walks and may grow the pool. A count of 1 means the pool alone
// holds the buffers, so nobody can be reading them. The caller's copy raises the count to 2, and
// the pool grows only when every entry is in use.
std::shared_ptr<FrameBuffers> ViewerSession::freeBuffers() {
    for (const auto& b : buffers_) {
        if (b.use_count() == 1) { // held by nobody else: not the last matte, not being read
            return b;
        }
    }
    buffers_.push_back(std::make_shared<FrameBuffers>());
    return buffers_.back();
}

void ViewerSession::stopRender() {
    generations_.enter();
}

json ViewerSession::hover(const HoverRequest& request) {
    try {
        return HoverReadout(*readout(request.frame), request.at.x, request.at.y);
    } catch (const std::exception& e) {
        return {{"error", e.what()}};
    }
}

std::shared_ptr<const SequenceNames> ViewerSession::sequenceNames(layerio::AuxKind kind) {
    std::lock_guard<std::mutex> lock(sequenceMutex_);
    const auto found = sequenceNames_.find(kind);
    if (found != sequenceNames_.end()) {
        return found->second;
    }
    layerio::LayerRequest request;
    {
        std::lock_guard<std::mutex> host(hostMutex_);
        request = session_.request();
    }
    // Read without the host: renders go on meanwhile.
    auto listed = std::make_shared<const SequenceNames>(
        NamesOverFrames(session_.input(), session_.range(), request, kind));
    sequenceNames_[kind] = listed;
    return listed;
}

json ViewerSession::names(const NamesRequest& request) {
    try {
        json frame = readouts_.names(request.frame, *readout(request.frame), request.kind);
        if (!options_.frames || !frame["available"].get<bool>()) {
            return frame;
        }
        std::shared_ptr<const SequenceNames> sequence;
        try {
            sequence = sequenceNames(request.kind);
        } catch (const std::exception& e) {
            // A frame that cannot be read: this frame's names, and why the others' are missing.
            const std::string why =
                std::string("the names of every frame are not listed: ") + e.what();
            const std::string note = frame["note"].get<std::string>();
            frame["note"] = note.empty() ? why : note + "; " + why;
            return frame;
        }
        return WithSequence(std::move(frame), *sequence);
    } catch (const std::exception& e) {
        return {{"error", e.what()}};
    }
}

SampledPlanes ViewerSession::planes(const PlanesRequest& request) {
    try {
        const DisplayTransform display = displays_.transform(request.display);
        // The frame first (it may wait for the host to read it), then the newest matte: a render
        // of this frame that finished meanwhile is the one drawn.
        const std::shared_ptr<const FrameReadout> frame = readout(request.frame);
        const std::optional<HeldMatte> matte = readouts_.matte(request.frame);
        return SamplePlanes(*frame, matte, request, display);
    } catch (const std::exception& e) {
        SampledPlanes out;
        out.error = e.what();
        out.width = request.grid.width;
        out.height = request.grid.height;
        return out;
    }
}

json ViewerSession::describe() {
    std::lock_guard<std::mutex> lock(hostMutex_);
    return PageDescription(options_, width_, height_, session_.host(), session_.controls(),
                           displays_.describe());
}

json ViewerSession::progress() const {
    json p = generations_.progress();
    p["framesReadAhead"] = loader_.readCount();
    return p;
}

refhost::FrameSettings ViewerSession::settingsFor(HostRational factor) const {
    refhost::FrameSettings settings;
    settings.depth = 32;
    settings.downsampleX = factor;
    settings.downsampleY = factor;
    return settings;
}

RenderedFrame ViewerSession::render(const RenderRequest& request) {
    // Another frame (the page is scrubbing): the render in flight finishes and is drawn.
    const bool otherFrame = rendering_ && runningFrame_ != request.frame;
    const uint64_t generation = generations_.enter(!otherFrame);
    std::lock_guard<std::mutex> lock(hostMutex_);
    const auto arrived = std::chrono::steady_clock::now();
    RenderedFrame out;
    out.generation = generation;
    out.frame = request.frame;
    // Also in a reply that shows nothing: a page learns from any of them that the selection
    // changed (another tab's doing).
    out.chosen = chosen_;
    out.selectionGeneration = selectionGeneration_.load();
    if (generations_.overtaken(generation)) {
        out.stopped = true;
        generations_.skipped();
        return out;
    }
    // From reading the frame to packing it: a newer render of another frame lets this one finish.
    runningFrame_ = request.frame;
    rendering_ = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{rendering_};
    try {
        applyControls(request.controls);
        out.chosen = chosen_;
        out.selectionGeneration = selectionGeneration_.load();
        const std::shared_ptr<layerio::Layer> layer = frameLayer(request.frame); // untimed
        out.layerWidth = layer->width();
        out.layerHeight = layer->height();
        out.downsample = autoPreview_.choose(request.preview);
        hearProgress(generation, true);
        generations_.started(generation);
        const auto start = std::chrono::steady_clock::now();
        const std::shared_ptr<FrameBuffers> buffers = freeBuffers();
        const std::string absent = absentNote(layer);
        // The frame's own planes, sampled beside the render (the colour is only read by both): the
        // page draws the new frame and its matte at once.
        std::future<std::vector<unsigned char>> framePlanes;
        if (request.grid && (request.image || request.ids)) {
            PlanesRequest planes;
            planes.frame = request.frame;
            planes.grid = *request.grid;
            planes.image = request.image;
            planes.ids = request.ids;
            framePlanes =
                std::async(std::launch::async, [readout = readouts_.find(request.frame), planes,
                                                display = displays_.transform(request.display)] {
                    return SamplePlanes(*readout, std::nullopt, planes, display).bytes;
                });
        }
        try {
            const RenderedLayer rendered =
                session_.render(request.frame, settingsFor(out.downsample), *buffers);
            out.note = PageNote(rendered.check);
            const std::string lacking = LackingNote(rendered.unmatched);
            if (!lacking.empty()) {
                out.note = out.note.empty() ? lacking : out.note + "; " + lacking;
            }
            if (!absent.empty()) {
                out.note = out.note.empty() ? absent : out.note + "; " + absent;
            }
        } catch (const std::exception&) {
            generations_.ended();
            if (generations_.overtaken(generation)) {
                out.stopped = true;
                generations_.stoppedInFlight();
                return out;
            }
            throw;
        }
        generations_.ended();
        out.renderMs = ElapsedMs(start);
        readAhead(request.frame, layer->memoryBytes);
        const refhost::Image& image = buffers->output;
        out.width = image.width();
        out.height = image.height();
        if (out.downsample.num == 1) {
            autoPreview_.rendered(out.downsample.den, out.renderMs);
        }
        const auto packing = std::chrono::steady_clock::now();
        // The page's views read this matte until a newer one replaces it.
        readouts_.keepMatte({std::shared_ptr<const refhost::Image>(buffers, &buffers->output),
                             request.frame, out.downsample, generation});
        const DisplayTransform display = displays_.transform(request.display);
        if (request.grid) {
            // What the view shows, at the screen's resolution: the page draws it as it comes.
            out.sampled = true;
            out.width = request.grid->width;
            out.height = request.grid->height;
            auto sampled = SampleRgba8(image, out.downsample, out.layerWidth, out.layerHeight,
                                       *request.grid, request.alphaOnly ? nullptr : &display);
            out.alphaOnly = request.alphaOnly;
            std::vector<unsigned char> bytes; // the frame's planes first, then the matte
            if (framePlanes.valid()) {
                bytes = framePlanes.get();
            }
            if (request.alphaOnly) {
                const std::vector<unsigned char> alpha = AlphaPlane(sampled);
                bytes.insert(bytes.end(), alpha.begin(), alpha.end());
            } else if (bytes.empty()) {
                bytes = std::move(sampled);
            } else {
                bytes.insert(bytes.end(), sampled.begin(), sampled.end());
            }
            out.pixels = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
            out.packMs = ElapsedMs(packing);
            generations_.finished();
            out.totalMs = ElapsedMs(arrived);
            return out;
        }
        auto rgba = std::make_shared<const std::vector<unsigned char>>(ToRgba8(image, &display));
        const ColourTokens::Sent sent =
            colourTokens_.send(rgba, out.width, out.height, display.key(), request.colourToken);
        out.colourToken = sent.token;
        out.alphaOnly = sent.alphaOnly;
        out.pixels = sent.alphaOnly
                         ? std::make_shared<const std::vector<unsigned char>>(AlphaPlane(*rgba))
                         : rgba;
        out.packMs = ElapsedMs(packing);
        generations_.finished();
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.totalMs = ElapsedMs(arrived);
    return out;
}

ClickOutcome ViewerSession::click(const ClickRequest& request) {
    generations_.enter(); // a click stops the render in flight: a new one follows it
    std::lock_guard<std::mutex> lock(hostMutex_);
    ClickOutcome out;
    try {
        if (generations_.closing()) {
            throw ProgramError("the viewer is closing");
        }
        applyControls(request.controls);
        frameLayer(request.frame);
        LayerClick click;
        click.at = request.at;
        click.windowKind = request.windowKind;
        click.view = request.view;
        click.placement = options_.placement;
        const ClickAnswer answer = session_.click(request.frame, click);
        session_.select({}); // the click picked one object: it is the selection now
        chosen_ = true;
        ++selectionGeneration_;
        out.line1 = answer.panel.line1;
        out.line2 = answer.panel.line2;
        out.note = PageNote(answer.check);
        out.name = answer.name.value_or("");
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.idSelection = session_.controls().idSelection();
    return out;
}

json ViewerSession::select(const SelectRequest& request) {
    generations_.enter(); // the render in flight shows the old selection
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        layerio::SelectionRequest s = request.selection;
        if (s.byName()) {
            // On an ID pass that Cryptomatte names, names choose the pass IDs they name.
            try {
                const std::shared_ptr<layerio::Layer> layer = frameLayer(request.frame);
                const layerio::AuxKind kind = session_.controls().kind();
                const layerio::PassNames* pass = layerio::FindPassNames(*layer, kind);
                if (layerio::FindIdNames(*layer, kind) == nullptr && pass != nullptr) {
                    s = layerio::SelectOnPassNames(s, *pass);
                }
            } catch (const layerio::FileError& e) {
                throw BadRequest(e.what());
            }
        }
        if (s.ids.size() == 1 && !s.byName()) {
            // One ID is ID Selection's value alone, as a click leaves it.
            session_.select({});
            session_.controls().setIdSelection(int32_t(s.ids.front()));
        } else {
            session_.select(s);
        }
        if (request.clear) {
            session_.controls().setIdSelection(0);
        }
        chosen_ = !request.clear;
        ++selectionGeneration_;
    }
    return selection(request.frame);
}

json ViewerSession::selection(int frame) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    const layerio::SelectionRequest& s = session_.selection();
    json shown = json::array();
    std::string error;
    try {
        const std::shared_ptr<layerio::Layer> layer = frameLayer(frame);
        if (s.empty()) {
            const int32_t id = session_.controls().idSelection();
            if (chosen_) {
                const std::optional<std::string> name =
                    NameOfId(*layer, session_.controls().kind(), id);
                shown.push_back(
                    {{"id", id}, {"name", name && *name != "(none)" ? *name : std::string()}});
            }
        } else {
            for (const NamedId& n : session_.names(frame).ids) {
                shown.push_back({{"id", n.id}, {"name", n.name}});
            }
        }
    } catch (const std::exception& e) {
        error = e.what(); // the frame, or a name it lacks: the set stands, its numbers are unknown
    }
    return {{"generation", selectionGeneration_.load()},
            {"chosen", chosen_},
            {"ids", s.ids},
            {"names", s.names},
            {"excludes", s.excludes},
            {"text", !s.empty() ? SelectionText(s)
                     : chosen_  ? std::to_string(session_.controls().idSelection())
                                : std::string()},
            {"idSelection", session_.controls().idSelection()},
            {"frame", frame},
            {"shown", shown},
            {"error", error}};
}

void ViewerSession::applyControls(const ControlRequest& controls) {
    SessionControls& c = session_.controls();
    const int32_t before = c.idSelection();
    c.apply(controls);
    // A new ID Selection chooses it, where no set stands in its place.
    if (controls.id && session_.selection().empty() && c.idSelection() != before) {
        chosen_ = true;
        ++selectionGeneration_;
    }
}

std::string ViewerSession::absentNote(const std::shared_ptr<layerio::Layer>& layer) {
    const SessionControls& c = session_.controls();
    if (!chosen_ || !session_.selection().empty()) {
        return ""; // a set's numbers in the frame are the selection panel's to list
    }
    const layerio::AuxKind kind = c.kind();
    const refhost::Channel* ids = layer->find(layerio::Info(kind).channelType);
    const uint32_t id = uint32_t(std::max(c.idSelection(), 0));
    if (ids == nullptr) {
        return "";
    }
    if (absent_.layer.lock() != layer || absent_.kind != kind || absent_.id != id) {
        absent_ = {layer, kind, id, !AnyPixelHas(*ids, id)};
    }
    if (!absent_.missing) {
        return "";
    }
    std::string word = layerio::Info(kind).word;
    word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
    return "no pixel of this frame has " + word + " ID " + std::to_string(id);
}

void ViewerSession::requireChosen() const {
    if (!chosen_) {
        throw ProgramError("nothing is chosen: click an object, or choose IDs or names, first");
    }
}

// Goes to the session itself, not to a kept readout, and therefore waits for the host.
std::vector<layerio::RankSample> ViewerSession::ranksAt(int frame, int32_t x, int32_t y) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    return session_.ranksAt(frame, x, y);
}

DownloadedMatte ViewerSession::download(const DownloadRequest& request) {
    DownloadedMatte out;
    try {
        FrameBuffers buffers;
        layerio::OutputOptions options; // as `render` writes at its default depth
        {
            // The host only for the render: the file is written without it, so that clicks and
            // renders go on while a large download is encoded.
            std::lock_guard<std::mutex> lock(hostMutex_);
            if (generations_.closing()) {
                throw ProgramError("the viewer is closing");
            }
            applyControls(request.controls);
            requireChosen();
            frameLayer(request.frame);
            hearProgress(generations_.newest(), false);
            const RenderedLayer rendered =
                session_.render(request.frame, settingsFor({1, 1}), buffers);
            options.windows = rendered.layer->windows;
            options.compression = rendered.layer->compression;
        }
        options.pngBits = 16;
        options.exrHalf = false;
        options.compression = layerio::MatteCompression(options.compression, options.exrHalf);
        const bool png = request.format == layerio::OutputFormat::Png;
        out.fileName = MatteFileName(session_.input().expand(request.frame), request.format);
        out.contentType = png ? "image/png" : "image/x-exr";
        // Downloads may run side by side: each writes a file of its own.
        const std::filesystem::path path = downloads_.next(out.fileName);
        layerio::WriteImage(path.string(), buffers.output, options);
        out.bytes = ReadWhole(path);
        std::error_code ec;
        std::filesystem::remove(path, ec);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

std::string ViewerSession::command(const DownloadRequest& request) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    applyControls(request.controls);
    requireChosen();
    const std::shared_ptr<layerio::Layer> layer = frameLayer(request.frame);
    ShownMatte shown;
    shown.input = session_.input().expand(request.frame);
    shown.layer = options_.layer;
    shown.controls = session_.controls().current();
    shown.selection = session_.selection();
    shown.names = layerio::FindIdNames(*layer, session_.controls().kind());
    shown.format = request.format;
    return CopiedCommand(shown, ThisProgramFromHere("zarnith-host"));
}

} // namespace zarnith_host::viewer
