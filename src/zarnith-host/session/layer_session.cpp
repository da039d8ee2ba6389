#include "zarnith-host/session/layer_session.h"

#include <algorithm>

#include "layerio/cryptomatte_channels.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/name_selection.h"

namespace zarnith_host {
namespace {

FramePattern CheckedInput(const SessionOptions& o) {
    FramePattern input(o.input, "INPUT");
    CheckFrameField(input, "INPUT " + o.input, o.frames, o.framesText);
    return input;
}

} // namespace

HostErr LayerSession::ProgressHook::onProgress(int32_t current, int32_t total) {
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
}

LayerSession::LayerSession(LayerSession& owner, Worker)
    : options_(owner.options_), input_(owner.input_), effect_(owner.effect_),
      ownHost_(effect_->newFrameHost()), host_(ownHost_.get()), controls_(host_->params),
      name_(owner.name_) {
    PlanFaults(*host_, options_.failCallbacks);
    host_->listen(&hook_);
}

LayerSession::~LayerSession() {
    host_->listen(nullptr);
}

std::unique_ptr<LayerSession> LayerSession::worker() {
    return std::unique_ptr<LayerSession>(new LayerSession(*this, Worker{}));
}

void LayerSession::onProgress(std::function<bool(int32_t, int32_t)> goOn) {
    hook_.goOn = std::move(goOn);
}

std::shared_ptr<layerio::Layer> LayerSession::frame(int n) {
    const layerio::AuxKind kind = controls_.kind();
    const bool coverage = controls_.coverage();
    const FrameKey key{n, kind, coverage};
    const auto found = frames_.find(key);
    if (found != frames_.end()) {
        return found->second;
    }
    layerio::LayerRequest request = options_.layer;
    request.kinds = {kind};
    if (coverage) {
        request.kinds.push_back(layerio::AuxKind::Coverage);
    }
    request.cryptomatte.objectLimit = controls_.selectableIds();
    auto layer = std::make_shared<layerio::Layer>(layerio::LoadExrLayer(input_.expand(n), request));
    if (options_.framesKept > 0) {
        if (frames_.size() >= options_.framesKept) {
            frames_.erase(loadOrder_.front());
            loadOrder_.erase(loadOrder_.begin());
        }
        loadOrder_.push_back(key);
        frames_.emplace(key, layer);
    }
    return layer;
}

void LayerSession::useNameIn(const layerio::Layer& layer) {
    if (name_) {
        controls_.setIdSelection(int32_t(NumberOfName(layer, controls_.kind(), *name_)));
    }
}

RenderedLayer LayerSession::render(int n, refhost::FrameSettings settings, FrameBuffers& buffers) {
    RenderedLayer out;
    out.layer = frame(n);
    layerio::Layer& layer = *out.layer;
    useNameIn(layer);
    settings.time = n * host_->in.timeStep;
    hook_.stopped = false;
    const HostErr code = RenderLayer(*host_, layer, settings, buffers);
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
    return out;
}

ClickAnswer LayerSession::click(int n, LayerClick click) {
    const std::shared_ptr<layerio::Layer> layer = frame(n);
    click.time = n * host_->in.timeStep;
    ClickAnswer out;
    out.panel = ClickOnLayer(*host_, *layer, click);
    out.idSelection = controls_.idSelection();
    out.name = NameOfId(*layer, controls_.kind(), out.idSelection);
    out.check = CheckChannels(*layer, controls_.kind(), controls_.coverage());
    return out;
}

std::vector<NamedId> LayerSession::names(int n) {
    const std::shared_ptr<layerio::Layer> layer = frame(n);
    const layerio::AuxKind kind = controls_.kind();
    const layerio::IdNames* names = layerio::FindIdNames(*layer, kind);
    const refhost::Channel* ids = layer->find(layerio::Info(kind).channelType);
    if (names == nullptr || ids == nullptr) {
        throw ProgramError(layer->source + " has no Cryptomatte names of " +
                           layerio::Info(kind).word + "s");
    }
    std::vector<size_t> pixels(names->names.size() + 1, 0);
    const size_t count = size_t(ids->width) * size_t(ids->height);
    const auto* ids16 = reinterpret_cast<const uint16_t*>(ids->bytes.data());
    for (size_t i = 0; i < count; ++i) {
        ++pixels[kind == layerio::AuxKind::Material ? ids->bytes[i] : ids16[i]];
    }
    std::vector<NamedId> out;
    for (size_t id = 1; id < pixels.size(); ++id) {
        out.push_back({uint32_t(id), names->names[id - 1], pixels[id]});
    }
    return out;
}

} // namespace zarnith_host
