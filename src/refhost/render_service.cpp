#include "refhost/render_service.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "refhost/feather_filter.h"
#include "refhost/host.h"
#include "refhost/world_ops.h"

namespace refhost {

namespace {

HostRect Intersect(const HostRect& a, const HostRect& b) {
    HostRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) {
        return {0, 0, 0, 0};
    }
    return r;
}

// The whole layer at the host's current downsampling; empty when it cannot be rendered.
HostRect LayerBounds(const HostInput& in) {
    return {0, 0, std::max(DownsampledSize(in.layerWidth, in.downsampleX), 0),
            std::max(DownsampledSize(in.layerHeight, in.downsampleY), 0)};
}

// Source index of sample i at a downsampling: floor(i * den / num).
int64_t SourceIndex(int64_t i, HostRational factor) {
    return i * int64_t(factor.den) / factor.num;
}

} // namespace

// ---- HostUtilities ----

HostErr RenderService::fill(HostEffectRef ref, const Pixel8* colour, const HostRect* rect,
                            EffectWorld* world) {
    if (const HostErr e = Host::From(ref).faults.enter("fill")) {
        return e;
    }
    if (rect == nullptr || world == nullptr) {
        return HostErrBadCallbackParam;
    }
    return FillWorld(*world, colour, *rect);
}

HostErr RenderService::copy(HostEffectRef ref, EffectWorld* src, EffectWorld* dst,
                            const HostRect* srcRect, const HostRect* dstRect) {
    if (const HostErr e = Host::From(ref).faults.enter("copy")) {
        return e;
    }
    if (src == nullptr || dst == nullptr || srcRect == nullptr || dstRect == nullptr) {
        return HostErrBadCallbackParam;
    }
    return CopyWorld(*src, *dst, *srcRect, *dstRect);
}

HostErr RenderService::featherAlpha(const HostInput* in, HostOutput*, double radius,
                                    const FeatherProgress* progress, int32_t mode,
                                    EffectWorld* world) {
    if (in == nullptr) {
        return HostErrBadCallbackParam;
    }
    Host& h = Host::From(in->effectRef);
    if (const HostErr e = h.faults.enter("featherCallback")) {
        return e;
    }
    FeatherCall call;
    call.radius = radius;
    call.mode = mode;
    call.world = world;
    if (progress != nullptr) {
        call.progress = *progress;
    }
    if (progress == nullptr || world == nullptr || mode != FeatherModeAlpha) {
        call.result = HostErrBadCallbackParam;
    } else {
        call.result = FeatherAlpha(*world, radius, progress->progressDone, progress->progressEnd,
                                   [in](int32_t current, int32_t total) {
                                       return in->progress(in->effectRef, current, total);
                                   });
    }
    h.render.featherCalls.push_back(call);
    return call.result;
}

HostErr RenderService::getCallbackAddr(HostEffectRef ref, int32_t, int32_t, uint32_t callbackId,
                                       HostAnyCallback* callback) {
    if (const HostErr e = Host::From(ref).faults.enter("getCallbackAddr")) {
        return e;
    }
    if (callback == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (callbackId != CallbackIdFeather) {
        return HostErrInvalidCallback;
    }
    *callback = reinterpret_cast<HostAnyCallback>(&featherAlpha);
    return ErrNone;
}

// ---- "PF World Suite" version 2 ----

HostErr RenderService::newWorld(HostEffectRef ref, int32_t width, int32_t height,
                                uint32_t pixelFormat, EffectWorld* world) {
    Host& h = Host::From(ref);
    if (const HostErr e = h.faults.enter("NewWorld")) {
        return e;
    }
    const int32_t depth = DepthOfPixelFormat(pixelFormat);
    if (world == nullptr || depth == 0 || width < 0 || height < 0) {
        return HostErrBadCallbackParam;
    }
    Image image(width, height, depth);
    image.world()->pixelFormat = pixelFormat;
    *world = *image.world();
    h.render.newWorlds_.push_back(std::move(image));
    ++h.render.worldsAllocated;
    return ErrNone;
}

HostErr RenderService::disposeWorld(HostEffectRef ref, EffectWorld* world) {
    Host& h = Host::From(ref);
    if (const HostErr e = h.faults.enter("DisposeWorld")) {
        return e;
    }
    std::vector<Image>& worlds = h.render.newWorlds_;
    const auto it = std::find_if(worlds.begin(), worlds.end(), [&](const Image& image) {
        return world != nullptr && world->data != nullptr && image.world()->data == world->data;
    });
    if (it == worlds.end()) {
        return HostErrBadCallbackParam;
    }
    worlds.erase(it);
    *world = EffectWorld{};
    ++h.render.worldsDisposed;
    return ErrNone;
}

HostErr RenderService::getPixelFormat(const EffectWorld* world, uint32_t* pixelFormat) {
    if (Host* h = Host::current()) {
        if (const HostErr e = h->faults.enter("GetPixelFormat")) {
            return e;
        }
    }
    if (world == nullptr || pixelFormat == nullptr) {
        return HostErrBadCallbackParam;
    }
    *pixelFormat = world->pixelFormat;
    return ErrNone;
}

// ---- Render check-outs ----

HostErr RenderService::checkoutLayer(HostEffectRef ref, int32_t paramIndex, int32_t checkoutId,
                                     const RenderRequest* request, int32_t time, int32_t timeStep,
                                     uint32_t timeScale, CheckoutResult* result) {
    Host& h = Host::From(ref);
    if (const HostErr e = h.faults.enter("checkoutLayer")) {
        return e;
    }
    if (request == nullptr || result == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (paramIndex != 0) {
        return HostErrInvalidIndex; // the effect has one layer parameter, its input
    }
    h.render.layerCheckouts.push_back(
        LayerCheckout{paramIndex, checkoutId, *request, time, timeStep, timeScale});
    const HostRect bounds = LayerBounds(h.in);
    result->resultRect = Intersect(request->rect, bounds);
    result->maxResultRect = bounds;
    result->resultFlag = result->resultRect.right > result->resultRect.left ? 1 : 0;
    return ErrNone;
}

HostErr RenderService::checkoutLayerPixels(HostEffectRef ref, int32_t checkoutId,
                                           EffectWorld** world) {
    Host& h = Host::From(ref);
    if (const HostErr e = h.faults.enter("checkoutLayerPixels")) {
        return e;
    }
    if (world == nullptr) {
        return HostErrBadCallbackParam;
    }
    ++h.render.pixelCheckouts;
    if (checkoutId != 0) {
        *world = nullptr;
        return HostErrInvalidIndex;
    }
    *world = h.render.input;
    return ErrNone;
}

HostErr RenderService::checkinLayerPixels(HostEffectRef ref, int32_t) {
    return Host::From(ref).faults.enter("checkinLayerPixels");
}

HostErr RenderService::checkoutOutput(HostEffectRef ref, EffectWorld** world) {
    Host& h = Host::From(ref);
    if (const HostErr e = h.faults.enter("checkoutOutput")) {
        return e;
    }
    if (world == nullptr) {
        return HostErrBadCallbackParam;
    }
    ++h.render.outputCheckouts;
    *world = h.render.output;
    return h.render.output != nullptr ? ErrNone : HostErrBadCallbackParam;
}

namespace {

// Copies one pixel between depths (the same depth: the bytes as they stand).
void ConvertPixel(const Image& from, int32_t fx, int32_t fy, Image& to, int32_t tx, int32_t ty) {
    if (from.depth() == to.depth()) {
        const int32_t bpp = BytesPerPixel(to.depth());
        std::memcpy(to.row(ty) + int64_t(tx) * bpp, from.row(fy) + int64_t(fx) * bpp, size_t(bpp));
        return;
    }
    for (int c = 0; c < 4; ++c) {
        to.setComponent(tx, ty, c, from.component(fx, fy, c));
    }
}

// The channels of the layer at a downsampling, nearest sample; raw chunks as they stand.
std::vector<Channel> DownsampledChannels(const std::vector<Channel>& channels, HostRational factorX,
                                         HostRational factorY) {
    std::vector<Channel> out;
    for (const Channel& c : channels) {
        if (c.rawChunk) {
            out.push_back(c);
            continue;
        }
        const int32_t valueBytes = BytesPerValue(c.dataType);
        const int32_t sampleBytes = valueBytes * c.dimension;
        Channel d = c;
        d.width = std::max(DownsampledSize(c.width, factorX), 0);
        d.height = std::max(DownsampledSize(c.height, factorY), 0);
        d.rowBytes = d.width * sampleBytes;
        d.bytes.assign(size_t(d.rowBytes) * size_t(d.height), 0);
        for (int32_t y = 0; y < d.height; ++y) {
            const int64_t sy = SourceIndex(y, factorY);
            for (int32_t x = 0; x < d.width; ++x) {
                const int64_t sx = SourceIndex(x, factorX);
                std::memcpy(d.bytes.data() + size_t(y) * size_t(d.rowBytes) +
                                size_t(x) * size_t(sampleBytes),
                            c.bytes.data() + size_t(sy) * size_t(c.rowBytes) +
                                size_t(sx) * size_t(sampleBytes),
                            size_t(sampleBytes));
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

// Holds the downsampled channels in the store for one frame.
class ChannelsAtDownsampling {
public:
    ChannelsAtDownsampling(ChannelStore& store, HostRational x, HostRational y) : store_(store) {
        if (x.num == int32_t(x.den) && y.num == int32_t(y.den)) {
            return;
        }
        saved_ = std::move(store.channels());
        store.channels() = DownsampledChannels(saved_, x, y);
        swapped_ = true;
    }
    ~ChannelsAtDownsampling() {
        if (swapped_) {
            store_.channels() = std::move(saved_);
        }
    }
    ChannelsAtDownsampling(const ChannelsAtDownsampling&) = delete;
    ChannelsAtDownsampling& operator=(const ChannelsAtDownsampling&) = delete;

private:
    ChannelStore& store_;
    std::vector<Channel> saved_;
    bool swapped_ = false;
};

} // namespace

int32_t DownsampledSize(int32_t size, HostRational factor) {
    if (factor.den == 0 || factor.num < 0) {
        return -1;
    }
    const int64_t n = int64_t(std::max(size, 0)) * factor.num;
    const int64_t s = (n + int64_t(factor.den) - 1) / int64_t(factor.den);
    return int32_t(std::min<int64_t>(s, INT32_MAX));
}

const WorldSuite2 RenderService::WorldSuiteTable = {newWorld, disposeWorld, getPixelFormat};
const PreRenderCallbacks RenderService::PreRenderCallbacksTable = {checkoutLayer};
const RenderCallbacks RenderService::RenderCallbacksTable = {checkoutLayerPixels,
                                                             checkinLayerPixels, checkoutOutput};

RenderService::RenderService(Host& host) : host_(host) {}

RenderService::~RenderService() {
    host_.suites.remove(WorldSuiteName, WorldSuiteVersion2);
}

void RenderService::wire() {
    host_.utils.fill = fill;
    host_.utils.copy = copy;
    host_.utils.getCallbackAddr = getCallbackAddr;
    worldSuite = WorldSuiteTable;
    host_.suites.add(WorldSuiteName, WorldSuiteVersion2, &worldSuite);
    preRenderCallbacks = PreRenderCallbacksTable;
    renderCallbacks = RenderCallbacksTable;
}

HostErr RenderService::preRender(const RenderRequest& request, PreRenderOutput& result) {
    PreRenderExtra extra{&request, &result, &preRenderCallbacks};
    return host_.send(CmdSmartPreRender, &extra);
}

HostErr RenderService::render() {
    RenderExtra extra{nullptr, &renderCallbacks};
    return host_.send(CmdSmartRender, &extra);
}

HostErr RenderService::renderFrame(const Image& layer, const FrameSettings& settings,
                                   Image& outputImage) {
    const int32_t width = DownsampledSize(layer.width(), settings.downsampleX);
    const int32_t height = DownsampledSize(layer.height(), settings.downsampleY);
    if (PixelFormatForDepth(settings.depth) == 0 || width < 0 || height < 0 || layer.empty()) {
        return HostErrBadCallbackParam;
    }
    HostInput& in = host_.in;
    in.layerWidth = layer.width();
    in.layerHeight = layer.height();
    in.downsampleX = settings.downsampleX;
    in.downsampleY = settings.downsampleY;
    in.sourceOriginX = settings.sourceOriginX;
    in.sourceOriginY = settings.sourceOriginY;
    in.currentTime = settings.time;
    const ChannelsAtDownsampling channels(host_.channels, settings.downsampleX,
                                          settings.downsampleY);

    RenderRequest request{};
    request.rect = {0, 0, width, height};
    PreRenderOutput pre{};
    const size_t checkoutsBefore = layerCheckouts.size();
    if (const HostErr e = preRender(request, pre)) {
        return e;
    }
    // The input: the layer at this downsampling over what was checked out under id 0.
    const HostRect bounds{0, 0, width, height};
    HostRect inputRect{0, 0, 0, 0};
    for (size_t i = checkoutsBefore; i < layerCheckouts.size(); ++i) {
        if (layerCheckouts[i].checkoutId == 0) {
            inputRect = Intersect(layerCheckouts[i].request.rect, bounds);
        }
    }
    const bool whole = inputRect.left == 0 && inputRect.top == 0 &&
                       inputRect.right == layer.width() && inputRect.bottom == layer.height();
    Image cut;
    EffectWorld* inputWorld = nullptr;
    if (whole && layer.depth() == settings.depth) {
        // The layer's own buffer, as a host hands out its cached frame; the effect only reads it.
        inputWorld = const_cast<EffectWorld*>(layer.world());
    } else if (inputRect.right > inputRect.left) {
        cut = Image(inputRect.right - inputRect.left, inputRect.bottom - inputRect.top,
                    settings.depth);
        for (int32_t y = 0; y < cut.height(); ++y) {
            const int32_t sy = int32_t(SourceIndex(inputRect.top + y, settings.downsampleY));
            for (int32_t x = 0; x < cut.width(); ++x) {
                const int32_t sx = int32_t(SourceIndex(inputRect.left + x, settings.downsampleX));
                ConvertPixel(layer, sx, sy, cut, x, y);
            }
        }
        cut.world()->originX = inputRect.left;
        cut.world()->originY = inputRect.top;
        inputWorld = cut.world();
    }
    // The output: the effect's result rectangle, within the layer.
    const HostRect result = Intersect(pre.resultRect, bounds);
    const int32_t outWidth = result.right - result.left;
    const int32_t outHeight = result.bottom - result.top;
    if (outputImage.empty() || outputImage.width() != outWidth ||
        outputImage.height() != outHeight || outputImage.depth() != settings.depth) {
        outputImage = Image(outWidth, outHeight, settings.depth);
    }
    outputImage.world()->originX = result.left;
    outputImage.world()->originY = result.top;

    input = inputWorld;
    output = outputImage.world();
    const HostErr err = render();
    input = nullptr;
    output = nullptr;
    return err;
}

void RenderService::reset() {
    layerCheckouts.clear();
    pixelCheckouts = 0;
    outputCheckouts = 0;
    featherCalls.clear();
    worldsAllocated = 0;
    worldsDisposed = 0;
}

} // namespace refhost
