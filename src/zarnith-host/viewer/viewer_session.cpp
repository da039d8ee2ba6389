#include "zarnith-host/viewer/viewer_session.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "layerio/cryptomatte_channels.h"
#include "zarnith-host/layer_click.h"
#include "zarnith-host/layer_render.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/viewer/control_names.h"
#include "zarnith-host/viewer/hover_readout.h"
#include "zarnith-host/viewer/rgba8_frame.h"
#include "zarnith-host/viewer/view_grid.h"

namespace zarnith_host::viewer {
namespace {

using nlohmann::json;

// Frames of a sequence kept in memory once read; the oldest goes first.
constexpr size_t MaxFramesKept = 4;
// Auto keeps a preview render under about this long.
constexpr double AutoBudgetMs = 50.0;
// Auto judges a factor by the median of its last renders, this many.
constexpr size_t AutoTimesKept = 3;

// The job the calling thread runs, for the progress callback.
struct Job {
    ViewerSession* session = nullptr;
    uint64_t generation = 0;
    bool stoppable = true;
};
thread_local Job* tJob = nullptr;

class JobScope {
public:
    explicit JobScope(Job& job) { tJob = &job; }
    ~JobScope() { tJob = nullptr; }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;
};

HostErr ViewerProgress(HostEffectRef ref, int32_t current, int32_t total) {
    if (const HostErr e = refhost::Host::From(ref).faults.enter("progress")) {
        return e;
    }
    Job* job = tJob;
    return job == nullptr
               ? ErrNone
               : job->session->onProgress(job->generation, job->stoppable, current, total);
}

json DescribeControl(refhost::ParamStore& params, int32_t index) {
    const refhost::ParamDeclaration& d = *params.find(index);
    const ParamRecord& value = params.value(index);
    json c = {{"name", ControlName(params, index)}};
    const ParamValue& u = d.record.u;
    switch (d.record.type) {
    case ParamTypePopup:
        c["kind"] = "popup";
        c["choices"] = d.choices;
        c["default"] = u.popup.defaultChoice;
        c["value"] = value.u.popup.value;
        break;
    case ParamTypeSlider:
        c["kind"] = "slider";
        c["default"] = u.slider.defaultValue;
        c["value"] = value.u.slider.value;
        c["validMin"] = u.slider.validMin;
        c["validMax"] = u.slider.validMax;
        c["sliderMin"] = u.slider.sliderMin;
        c["sliderMax"] = u.slider.sliderMax;
        break;
    case ParamTypeFloatSlider:
        c["kind"] = "float";
        c["default"] = u.floatSlider.defaultValue;
        c["value"] = value.u.floatSlider.value;
        c["validMin"] = u.floatSlider.validMin;
        c["validMax"] = u.floatSlider.validMax;
        c["sliderMin"] = u.floatSlider.sliderMin;
        c["sliderMax"] = u.floatSlider.sliderMax;
        c["precision"] = u.floatSlider.precision;
        break;
    case ParamTypeCheckbox:
        c["kind"] = "checkbox";
        c["default"] = u.checkbox.defaultValue != 0;
        c["value"] = (value.u.checkbox.value & 0xFF) != 0;
        break;
    default:
        c["kind"] = "other";
        break;
    }
    return c;
}

double ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

std::filesystem::path MakePrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarnith-view-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw ProgramError("cannot make a temporary folder for downloads in " +
                           std::filesystem::temp_directory_path().string());
    }
    return pattern;
}

// Whether two RGBA buffers of one size have the same red, green and blue everywhere.
bool SameColour(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        differ |= (a[i] ^ b[i]) | (a[i + 1] ^ b[i + 1]) | (a[i + 2] ^ b[i + 2]);
    }
    return differ == 0;
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The flags that give `render` the layer as the viewer reads it, for the page's command line.
json LayerFlags(const layerio::LayerRequest& layer) {
    json flags = json::array();
    const auto add = [&flags](const char* flag, const std::string& value) {
        if (!value.empty()) {
            flags.push_back(flag);
            flags.push_back(value);
        }
    };
    add("--layer", layer.colourLayer);
    add("--object-channel", layer.objectChannel);
    add("--material-channel", layer.materialChannel);
    add("--coverage-channel", layer.coverageChannel);
    switch (layer.cryptomatte.source) {
    case layerio::IdSource::Index:
        add("--id-source", "index");
        break;
    case layerio::IdSource::Cryptomatte:
        add("--id-source", "cryptomatte");
        break;
    default:
        break;
    }
    add("--crypto-layer", layer.cryptomatte.layer);
    return flags;
}

} // namespace

ViewerSession::ViewerSession(const ViewOptions& options)
    : options_(options), input_(options.input, "INPUT"), session_(options.pluginPath) {
    if (!options_.frames && input_.hasField()) {
        throw ProgramError("INPUT " + options_.input +
                           " has a frame field: give the frames with --frames FIRST-LAST");
    }
    if (options_.frames && !input_.hasField()) {
        throw ProgramError("--frames " + options_.framesText + ": INPUT " + options_.input +
                           " has no frame field (such as %04d)");
    }
    refhost::Host& host = session_.host();
    limits_.params = &host.params;
    limits_.controls = FindControls(host.params);
    ApplyControls(host.params, limits_.controls, options_.controls);
    if (options_.frames) {
        limits_.firstFrame = options_.frames->first;
        limits_.lastFrame = options_.frames->last;
    }
    PlanFaults(host, options_.failCallbacks);
    host.in.progress = ViewerProgress;
    frameLayer(limits_.firstFrame); // the first frame must be readable before the page opens
    downloads_ = MakePrivateFolder();
}

ViewerSession::~ViewerSession() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(downloads_, ec);
}

void ViewerSession::stop() {
    stopping_ = true;
}

HostErr ViewerSession::onProgress(uint64_t generation, bool stoppable, int32_t current,
                                  int32_t total) {
    if (total > 0) {
        permille_ = int(std::clamp(double(current) / double(total), 0.0, 1.0) * 1000.0);
    }
    if (stopping_ || (stoppable && generation < latest_)) {
        return HostErrInterruptCancel;
    }
    return ErrNone;
}

uint64_t ViewerSession::enter(uint64_t sequence) {
    uint64_t newest = latest_;
    const uint64_t mine = sequence != 0 ? sequence : newest + 1;
    while (mine > newest && !latest_.compare_exchange_weak(newest, mine)) {
    }
    return mine;
}

layerio::Layer& ViewerSession::frameLayer(int frame) {
    const auto found = frames_.find(frame);
    if (found != frames_.end()) {
        return *found->second;
    }
    layerio::LayerRequest request = options_.layer;
    request.kinds = {layerio::AuxKind::Object, layerio::AuxKind::Material,
                     layerio::AuxKind::Coverage};
    request.cryptomatte.objectLimit = SelectableIds(session_.host().params, limits_.controls);
    auto layer =
        std::make_shared<layerio::Layer>(layerio::LoadExrLayer(input_.expand(frame), request));
    if (frames_.size() >= MaxFramesKept) {
        frames_.erase(loadOrder_.front());
        readouts_.forget(loadOrder_.front());
        loadOrder_.erase(loadOrder_.begin());
    }
    loadOrder_.push_back(frame);
    readouts_.keep(frame, layer);
    return *frames_.emplace(frame, std::move(layer)).first->second;
}

std::shared_ptr<const FrameReadout> ViewerSession::readout(int frame) {
    if (auto found = readouts_.find(frame)) {
        return found;
    }
    std::lock_guard<std::mutex> host(hostMutex_);
    frameLayer(frame);
    return readouts_.find(frame);
}

void ViewerSession::stopRender() {
    enter(0);
}

json ViewerSession::hover(const HoverRequest& request) {
    try {
        return HoverReadout(*readout(request.frame), request.at.x, request.at.y);
    } catch (const std::exception& e) {
        return {{"error", e.what()}};
    }
}

json ViewerSession::names(const NamesRequest& request) {
    try {
        return readouts_.names(request.frame, *readout(request.frame), request.kind);
    } catch (const std::exception& e) {
        return {{"error", e.what()}};
    }
}

SampledPlanes ViewerSession::planes(const PlanesRequest& request) {
    try {
        return SamplePlanes(*readout(request.frame), readouts_.matte(request.frame), request);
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
    refhost::Host& host = session_.host();
    const layerio::Layer& first = frameLayer(limits_.firstFrame);
    json controls = json::array();
    for (int32_t index : {limits_.controls.channel, limits_.controls.id, limits_.controls.feather,
                          limits_.controls.invert, limits_.controls.coverage}) {
        controls.push_back(DescribeControl(host.params, index));
    }
    json windows = json::array();
    const uint32_t mask = host.params.ui() ? host.params.ui()->eventMask : 0;
    if ((mask & (1u << WindowKindComposition)) != 0) {
        windows.push_back("composition");
    }
    if ((mask & (1u << WindowKindLayer)) != 0) {
        windows.push_back("layer");
    }
    const refhost::LayerPlacement& p = options_.placement;
    return {
        {"input", options_.input},
        {"width", first.width()},
        {"height", first.height()},
        {"frames", options_.frames
                       ? json{{"first", options_.frames->first}, {"last", options_.frames->last}}
                       : json(nullptr)},
        {"timeStep", host.in.timeStep},
        {"timeScale", host.in.timeScale},
        {"placement",
         {{"x", p.x}, {"y", p.y}, {"velocityX", p.velocityX}, {"velocityY", p.velocityY}}},
        {"controls", controls},
        {"clickWindows", windows},
        {"renderFlags", LayerFlags(options_.layer)},
    };
}

json ViewerSession::progress() const {
    return {{"running", running_.load()},
            {"latest", latest_.load()},
            {"fraction", permille_.load() / 1000.0},
            {"stopped", stoppedRenders_.load()},
            {"stoppedInFlight", stoppedInFlight_.load()},
            {"finished", finishedRenders_.load()}};
}

refhost::FrameSettings ViewerSession::settingsFor(int frame, HostRational factor) {
    refhost::FrameSettings settings;
    settings.depth = 32;
    settings.downsampleX = factor;
    settings.downsampleY = factor;
    settings.time = frame * session_.host().in.timeStep;
    return settings;
}

HostRational ViewerSession::chooseFactor(Preview preview) const {
    switch (preview) {
    case Preview::Full:
        return {1, 1};
    case Preview::Half:
        return {1, 2};
    case Preview::Quarter:
        return {1, 4};
    case Preview::Auto:
        break;
    }
    // The median of the last renders at each factor (one slow render on a busy machine does not
    // change the factor), or a time predicted by pixel count from a factor that was timed (the
    // prediction is replaced once that factor runs).
    const auto medianAt = [this](uint32_t den) {
        std::vector<double> t = recentMsAt_.at(den);
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    const auto expectedMs = [&](uint32_t den) {
        if (recentMsAt_.count(den) != 0) {
            return medianAt(den);
        }
        if (recentMsAt_.empty()) {
            return -1.0;
        }
        const uint32_t other = recentMsAt_.begin()->first;
        return medianAt(other) * double(other * other) / double(den * den);
    };
    for (uint32_t den : {1u, 2u, 4u}) {
        const double ms = expectedMs(den);
        if (ms < 0.0) {
            return {1, 4}; // nothing timed yet: start small
        }
        if (ms <= AutoBudgetMs) {
            return {1, den};
        }
    }
    return {1, 8};
}

std::string ViewerSession::channelNote(const layerio::Layer& layer) {
    refhost::ParamStore& params = session_.host().params;
    const layerio::AuxKind kind = SelectedChannelKind(params, limits_.controls);
    const layerio::AuxKindInfo& k = Info(kind);
    if (layer.find(k.channelType) == nullptr) {
        return "note: " + layer.source + " has no " + k.title + " channel (" + k.flag +
               "; recognised: " + k.fileNames + "): the effect leaves the layer unmatted";
    }
    if (CoverageOn(params, limits_.controls) && layer.find(ChannelTypeCoverage) == nullptr) {
        return "note: " + layer.source + " has no coverage channel (--coverage-channel; " +
               "recognised: " + Info(layerio::AuxKind::Coverage).fileNames +
               "): Use Coverage changes nothing";
    }
    return "";
}

RenderedFrame ViewerSession::render(const RenderRequest& request) {
    const uint64_t generation = enter(request.sequence);
    std::lock_guard<std::mutex> lock(hostMutex_);
    const auto arrived = std::chrono::steady_clock::now();
    RenderedFrame out;
    out.generation = generation;
    out.frame = request.frame;
    if (stopping_ || generation < latest_) {
        out.stopped = true;
        ++stoppedRenders_;
        return out;
    }
    refhost::Host& host = session_.host();
    try {
        layerio::Layer& layer = frameLayer(request.frame);
        ApplyControls(host.params, limits_.controls, request.controls);
        out.layerWidth = layer.width();
        out.layerHeight = layer.height();
        out.downsample = chooseFactor(request.preview);
        out.note = channelNote(layer);
        Job job{this, generation, true};
        const JobScope scope(job);
        running_ = generation;
        permille_ = 0;
        const auto start = std::chrono::steady_clock::now();
        refhost::Image image;
        try {
            image = RenderLayer(host, layer, settingsFor(request.frame, out.downsample));
        } catch (const std::exception&) {
            running_ = 0;
            if (stopping_ || generation < latest_) {
                out.stopped = true;
                ++stoppedRenders_;
                ++stoppedInFlight_;
                return out;
            }
            throw;
        }
        running_ = 0;
        out.renderMs = ElapsedMs(start);
        out.width = image.width();
        out.height = image.height();
        if (out.downsample.num == 1) {
            const uint32_t den = out.downsample.den;
            std::vector<double>& recent = recentMsAt_[den];
            recent.push_back(out.renderMs);
            if (recent.size() > AutoTimesKept) {
                recent.erase(recent.begin());
            }
            // Fast enough that the next larger frame may fit again: forget its older times, so
            // that Auto predicts it afresh from this one.
            if (out.renderMs * 4.0 <= AutoBudgetMs) {
                recentMsAt_.erase(recentMsAt_.begin(), recentMsAt_.find(den));
            }
        }
        const auto packing = std::chrono::steady_clock::now();
        auto matte = std::make_shared<const refhost::Image>(std::move(image));
        readouts_.keepMatte({matte, request.frame, out.downsample, generation});
        if (request.grid) {
            // What the view shows, at the screen's resolution: the page draws it as it comes.
            out.sampled = true;
            out.width = request.grid->width;
            out.height = request.grid->height;
            auto sampled =
                SampleRgba8(*matte, out.downsample, out.layerWidth, out.layerHeight, *request.grid);
            out.alphaOnly = request.alphaOnly;
            out.pixels = std::make_shared<const std::vector<unsigned char>>(
                request.alphaOnly ? AlphaPlane(sampled) : std::move(sampled));
            out.packMs = ElapsedMs(packing);
            ++finishedRenders_;
            out.totalMs = ElapsedMs(arrived);
            return out;
        }
        auto rgba = std::make_shared<const std::vector<unsigned char>>(ToRgba8(*matte));
        if (request.colourToken != 0 && request.colourToken == lastToken_ &&
            out.width == lastWidth_ && out.height == lastHeight_ &&
            SameColour(*rgba, *lastWhole_)) {
            out.colourToken = lastToken_;
            out.alphaOnly = true;
            out.pixels = std::make_shared<const std::vector<unsigned char>>(AlphaPlane(*rgba));
        } else {
            lastWhole_ = rgba;
            lastWidth_ = out.width;
            lastHeight_ = out.height;
            out.colourToken = ++lastToken_;
            out.pixels = rgba;
        }
        out.packMs = ElapsedMs(packing);
        ++finishedRenders_;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.totalMs = ElapsedMs(arrived);
    return out;
}

ClickOutcome ViewerSession::click(const ClickRequest& request) {
    enter(request.sequence); // a click stops the render in flight: a new one follows it
    std::lock_guard<std::mutex> lock(hostMutex_);
    ClickOutcome out;
    refhost::Host& host = session_.host();
    try {
        if (stopping_) {
            throw ProgramError("the viewer is closing");
        }
        layerio::Layer& layer = frameLayer(request.frame);
        ApplyControls(host.params, limits_.controls, request.controls);
        LayerClick click;
        click.at = request.at;
        click.windowKind = request.windowKind;
        click.view = request.view;
        click.placement = options_.placement;
        click.time = request.frame * host.in.timeStep;
        const InfoPanel info = ClickOnLayer(host, layer, click);
        out.line1 = info.line1;
        out.line2 = info.line2;
        out.note = channelNote(layer);
        const layerio::AuxKind kind = SelectedChannelKind(host.params, limits_.controls);
        if (const layerio::IdNames* names = layerio::FindIdNames(layer, kind)) {
            const int32_t selected = host.params.value(limits_.controls.id).u.slider.value;
            const std::string* name = names->nameOf(uint32_t(std::max(selected, 0)));
            out.name = name != nullptr ? *name : std::string("(none)");
        }
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.idSelection = host.params.value(limits_.controls.id).u.slider.value;
    return out;
}

DownloadedMatte ViewerSession::download(const DownloadRequest& request) {
    DownloadedMatte out;
    try {
        refhost::Image image;
        layerio::OutputOptions options; // as `render` writes at its default depth
        {
            // The host only for the render: the file is written without it, so that clicks and
            // renders go on while a large download is encoded.
            std::lock_guard<std::mutex> lock(hostMutex_);
            if (stopping_) {
                throw ProgramError("the viewer is closing");
            }
            refhost::Host& host = session_.host();
            layerio::Layer& layer = frameLayer(request.frame);
            ApplyControls(host.params, limits_.controls, request.controls);
            Job job{this, latest_, false};
            const JobScope scope(job);
            image = RenderLayer(host, layer, settingsFor(request.frame, {1, 1}));
            options.windows = layer.windows;
            options.compression = layer.compression;
        }
        options.pngBits = 16;
        options.exrHalf = false;
        const bool png = request.format == layerio::OutputFormat::Png;
        const std::string stem =
            std::filesystem::path(input_.expand(request.frame)).stem().string();
        out.fileName = stem + "-matte" + (png ? ".png" : ".exr");
        out.contentType = png ? "image/png" : "image/x-exr";
        // Downloads may run side by side: each writes a file of its own.
        const std::filesystem::path path =
            downloads_ / (std::to_string(++downloadCount_) + "-" + out.fileName);
        layerio::WriteImage(path.string(), image, options);
        out.bytes = ReadWhole(path);
        std::error_code ec;
        std::filesystem::remove(path, ec);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

} // namespace zarnith_host::viewer
