/*
 * Every operation starts from the frame's layer, held or newly loaded. Rendering and listing then
 * turn the selection into numbers for that layer, and a click does so only when a selection was
 * given. What a frame is loaded with and the key it is held under both come from the controls at
 * the time of the call, so changing a control can change which layer comes back. frames_ and
 * loadOrder_ hold the same keys and must change together. ID Selection is shared state, which
 * render and click both write.
 */
#include "zarnith-host/session/layer_session.h"

#include <algorithm>

#include "layerio/cryptomatte_channels.h"
#include "layerio/name_pattern.h"
#include "layerio/selection_channels.h"
#include "layerio/shown_text.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/covered_alpha.h"
#include "zarnith-host/session/name_selection.h"

namespace zarnith_host {
namespace {

// Runs while input_ is initialised, ahead of effect_, so a mistaken INPUT or --frames is reported
// before the plug-in is loaded.
FramePattern CheckedInput(const SessionOptions& o) {
    FramePattern input(o.input, "INPUT");
    CheckFrameField(input, "INPUT " + o.input, o.frames, o.framesText);
    return input;
}

} // namespace

HostErr LayerSession::ProgressHook::onProgress(int32_t current, int32_t total) {
    // stopped records that this hook asked for the stop: the effect may return the same cancel
    // code by itself, and render() has to tell the two apart.
    if (goOn && !goOn(current, total)) {
        stopped = true;
        return HostErrInterruptCancel;
    }
    return ErrNone;
}

LayerSession::LayerSession(const SessionOptions& options)
    : options_(options), input_(CheckedInput(options)),
      effect_(std::make_shared<EffectSession>(options.pluginPath)), host_(&effect_->host()),
      controls_(host_->params) {
    PlanFaults(*host_, options_.failCallbacks);
    host_->listen(&hook_);
    layerio::SelectionRequest selection = options_.selection;
    for (const int64_t id : options_.selectionIds) {
        // The check comes while the ID is still 64 bits wide: narrowed first, 4294967297 would
        // become 1 and pass for another object.
        controls_.checkId(id);
        selection.ids.push_back(uint32_t(id));
    }
    select(std::move(selection));
}

// Copies the owner's selection without select(), since its IDs were checked there. Held frames,
// reserved bytes, numbers_ and the progress callback are not copied, so a worker needs its own
// selectNumbers() and onProgress() calls.
LayerSession::LayerSession(LayerSession& owner, Worker)
    : options_(owner.options_), input_(owner.input_), effect_(owner.effect_),
      ownHost_(effect_->newFrameHost()), host_(ownHost_.get()), controls_(host_->params),
      selection_(owner.selection_) {
    PlanFaults(*host_, options_.failCallbacks);
    host_->listen(&hook_);
}

LayerSession::~LayerSession() {
    // The first session's host belongs to effect_, which workers share, so it can outlive this
    // session and must not keep a pointer to hook_.
    host_->listen(nullptr);
}

std::unique_ptr<LayerSession> LayerSession::worker() {
    return std::unique_ptr<LayerSession>(new LayerSession(*this, Worker{}));
}

void LayerSession::onProgress(std::function<bool(int32_t, int32_t)> goOn) {
    hook_.goOn = std::move(goOn);
}

layerio::LayerRequest LayerSession::request() const {
    layerio::LayerRequest request = options_.layer;
    request.kinds = {controls_.kind()};
    if (controls_.coverage()) {
        request.kinds.push_back(layerio::AuxKind::Coverage);
    }
    request.cryptomatte.objectLimit = controls_.selectableIds();
    return request;
}

layerio::FrameMemory LayerSession::frameMemory(int n) const {
    try {
        return layerio::EstimateLayerMemory(input_.expand(n), request());
    } catch (const std::exception&) {
        return {};
    }
}

std::shared_ptr<layerio::Layer> LayerSession::frame(int n) {
    const FrameKey key{n, controls_.kind(), controls_.coverage()};
    const auto found = frames_.find(key);
    if (found != frames_.end()) {
        return found->second;
    }
    // The read comes before any eviction, so a file that fails to load leaves the held frames as
    // they were.
    auto layer =
        std::make_shared<layerio::Layer>(layerio::LoadExrLayer(input_.expand(n), request()));
    hold(key, layer);
    return layer;
}

bool LayerSession::holds(int n) const {
    return frames_.count({n, controls_.kind(), controls_.coverage()}) != 0;
}

void LayerSession::keep(int n, const layerio::LayerRequest& loadedWith,
                        std::shared_ptr<layerio::Layer> layer) {
    const layerio::LayerRequest now = request();
    if (loadedWith.kinds != now.kinds ||
        loadedWith.cryptomatte.objectLimit != now.cryptomatte.objectLimit) {
        return; // the controls changed while it was read: other channels are asked for now
    }
    const FrameKey key{n, controls_.kind(), controls_.coverage()};
    // Holding the same key twice would list it twice in loadOrder_, and makeRoom() would then look
    // up a frame already erased.
    if (frames_.count(key) == 0) {
        hold(key, std::move(layer));
    }
}

void LayerSession::hold(const FrameKey& key, std::shared_ptr<layerio::Layer> layer) {
    if (options_.framesKept == 0) {
        return;
    }
    // The newest is kept whatever its size.
    makeRoom(layer->memoryBytes + reserved_, 1);
    loadOrder_.push_back(key);
    frames_.emplace(key, std::move(layer));
}

void LayerSession::makeRoom(int64_t bytes, size_t frames) {
    // At most framesKept frames, and no more than --max-bytes holds together.
    const int64_t budget = layerio::MaxFrameBytes(options_.layer.maxBytes);
    int64_t held = bytes;
    for (const FrameKey& k : loadOrder_) {
        held += frames_.at(k)->memoryBytes;
    }
    // With a budget of 100, frames of 40 and 40 held and 30 coming, 110 is too much; dropping the
    // oldest leaves 70 and the loop stops. A budget of 0 sets no byte limit, and a request above
    // the whole budget empties the list.
    while (!loadOrder_.empty() &&
           (frames_.size() + frames > options_.framesKept || (budget > 0 && held > budget))) {
        held -= frames_.at(loadOrder_.front())->memoryBytes;
        frames_.erase(loadOrder_.front());
        loadOrder_.erase(loadOrder_.begin());
    }
}

void LayerSession::reserve(int64_t bytes) {
    reserved_ = std::max<int64_t>(bytes, 0);
    makeRoom(reserved_, 0);
}

void LayerSession::select(layerio::SelectionRequest selection) {
    // The IDs go through apply() for its range check alone, so ID Selection's own value is saved
    // here and put back after the loop.
    const int32_t id = controls_.idSelection();
    for (const uint32_t n : selection.ids) {
        ControlRequest r;
        r.id = n;
        controls_.apply(r);
    }
    controls_.setIdSelection(id);
    selection_ = std::move(selection);
    // resolve() looks at numbers_ first, so leaving it set would hide the new request.
    numbers_.reset();
}

void LayerSession::selectNumbers(std::optional<std::vector<uint32_t>> numbers) {
    // An empty list differs from none: it chooses no ID, while none returns to the request.
    numbers_ = std::move(numbers);
}

// Numbers already resolved win over the request, and ID Selection's value is used only when there
// is neither.
layerio::Selection LayerSession::resolve(const layerio::Layer& layer) {
    const layerio::AuxKind kind = controls_.kind();
    if (numbers_) {
        layerio::Selection given;
        given.numbers = *numbers_;
        return given;
    }
    if (selection_.empty()) {
        layerio::Selection one;
        one.numbers = {uint32_t(std::max(controls_.idSelection(), 0))};
        return one;
    }
    const layerio::IdNames* names = layerio::FindIdNames(layer, kind);
    if (options_.frames && options_.absentNamesChooseNothing && names != nullptr) {
        return resolveLacking(*names, layer.source);
    }
    layerio::Selection s = layerio::ResolveSelection(selection_, names, kind, layer.source);
    if (!options_.frames && names != nullptr) {
        layerio::PatternsMustMatch(s, *names, kind, layer.source);
    }
    return s;
}

layerio::Selection LayerSession::resolveLacking(const layerio::IdNames& names,
                                                const std::string& source) const {
    layerio::SelectionRequest present = selection_;
    std::vector<std::string> lacking;
    present.names.clear();
    for (const std::string& n : selection_.names) {
        // Patterns stay in even if they match nothing, and a plain name is unescaped only for the
        // lookup. For names A and B with B lacking, A alone is resolved and B is listed as
        // unmatched.
        if (layerio::IsNamePattern(n) || names.numberOf(layerio::UnescapedName(n))) {
            present.names.push_back(n);
        } else {
            lacking.push_back("--name " + layerio::ShownText(n));
        }
    }
    layerio::Selection s;
    // Names that all are lacking, with no ID given, choose nothing (excludes alone would choose
    // every other name).
    if (present.names.empty() && !selection_.names.empty() && present.ids.empty()) {
        s.unmatched = lacking;
        return s;
    }
    s = layerio::ResolveSelection(present, &names, controls_.kind(), source);
    s.unmatched.insert(s.unmatched.begin(), lacking.begin(), lacking.end());
    return s;
}

RenderedLayer LayerSession::render(int n, refhost::FrameSettings settings, FrameBuffers& buffers) {
    RenderedLayer out;
    out.layer = frame(n);
    layerio::Layer& layer = *out.layer;
    const layerio::Selection selection = resolve(layer);
    out.unmatched = selection.unmatched;
    const layerio::AuxKind kind = controls_.kind();
    layerio::PresentedSelection presented =
        layerio::PresentSelection(layer, kind, selection, controls_.coverage(), controls_.invert());
    // Set before RenderLayer so that the effect sees the presented ID; the parameter keeps that
    // value afterwards.
    controls_.setIdSelection(int32_t(presented.id));
    settings.time = n * host_->in.timeStep;
    // A stop left over from an earlier frame would make a cancel by the effect look like an
    // interruption.
    hook_.stopped = false;
    HostErr code = ErrNone;
    bool alphaZero = false;
    {
        // The presented channels serve the layer only within this block. The alpha test belongs
        // inside it because presented.id is a number in those channels.
        const layerio::ChannelsPresented served(layer, presented.channels);
        code = RenderLayer(*host_, layer, settings, buffers);
        const refhost::Channel* ids = layer.find(layerio::Info(kind).channelType);
        alphaZero = code == ErrNone && !controls_.invert() && presented.id > 0 && ids != nullptr &&
                    AlphaIsZeroUnderSelection(*ids, presented.id, layer.colour);
    }
    if (code != ErrNone) {
        if (code == HostErrInterruptCancel && hook_.stopped) {
            throw ProgramError(layer.source + ": interrupted");
        }
        throw ProgramError(layer.source +
                           ": the plug-in failed to render: " + DescribeFailure(*host_, code));
    }
    const std::string imbalance = host_->imbalance();
    if (!imbalance.empty()) {
        throw ProgramError(layer.source + ": the plug-in left " + imbalance);
    }
    out.check = CheckChannels(layer, controls_.kind(), controls_.coverage());
    if (alphaZero) {
        // Added after CheckChannels, whose assignment to out.check would otherwise overwrite the
        // note.
        out.check.warnings.push_back("note: " + layer.source +
                                     ": its alpha is 0 wherever the selection has coverage, so "
                                     "the matte is empty");
    }
    return out;
}

ClickAnswer LayerSession::click(int n, LayerClick click) {
    const std::shared_ptr<layerio::Layer> layer = frame(n);
    // Without a request, ID Selection already holds the value to start from. A selection that
    // chooses nothing gives 0, without calling id().
    if (!selection_.empty()) {
        const layerio::Selection s = resolve(*layer);
        controls_.setIdSelection(int32_t(s.numbers.empty() ? 0 : s.id()));
    }
    click.time = n * host_->in.timeStep;
    ClickAnswer out;
    out.panel = ClickOnLayer(*host_, *layer, click);
    // The click's answer lands in this parameter, so it is read only afterwards.
    out.idSelection = controls_.idSelection();
    out.name = NameOfId(*layer, controls_.kind(), out.idSelection);
    if (out.name && out.name->empty()) {
        out.nameNote = UnnamedNote(*layer, controls_.kind(), {uint32_t(out.idSelection)});
    }
    out.check = CheckChannels(*layer, controls_.kind(), controls_.coverage());
    return out;
}

IdListing LayerSession::names(int n) {
    const std::shared_ptr<layerio::Layer> layer = frame(n);
    const layerio::AuxKind kind = controls_.kind();
    const layerio::AuxKindInfo& k = layerio::Info(kind);
    const refhost::Channel* ids = layer->find(k.channelType);
    if (ids == nullptr) {
        throw ProgramError(layer->source + " has no " + k.title + " channel (" + k.flag +
                           "; recognised: " + k.fileNames + ") and no Cryptomatte layer of " +
                           k.word + " IDs");
    }
    const layerio::Selection chosen = resolve(*layer);
    IdListing out;
    std::vector<uint32_t> listed;
    for (NamedId& id : ListIds(*layer, *ids, kind)) {
        // The binary search needs chosen.numbers in ascending order. listed gathers the numbers
        // kept, so that the note covers those alone.
        if (selection_.empty() ||
            std::binary_search(chosen.numbers.begin(), chosen.numbers.end(), id.id)) {
            listed.push_back(id.id);
            out.ids.push_back(std::move(id));
        }
    }
    out.note = UnnamedNote(*layer, kind, listed);
    out.lines = layer->warnings;
    const std::string missing = NotInManifestNote(*layer, kind);
    if (!missing.empty()) {
        out.lines.push_back(missing);
    }
    return out;
}

std::vector<layerio::RankSample> LayerSession::ranksAt(int n, int32_t x, int32_t y) {
    const std::shared_ptr<layerio::Layer> layer = frame(n);
    const layerio::IdNames* names = layerio::FindIdNames(*layer, controls_.kind());
    const layerio::IdRanks* ranks = layerio::FindIdRanks(*layer, controls_.kind());
    // Missing names or ranks give an empty list, not an error as a missing ID channel does in
    // names().
    if (names == nullptr || ranks == nullptr) {
        return {};
    }
    return layerio::RanksAt(*ranks, *names, x, y);
}

} // namespace zarnith_host
