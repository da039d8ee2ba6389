// Host: frames and clicks, as a host sends them. A frame is the smart pre-render command, the
// input cut from the layer over what the effect checked out, the output allocated at its result
// rectangle, then the smart render command; a click is CmdEvent with the event service's record.
#include <algorithm>
#include <cstring>
#include <utility>

#include "refhost/host.h"

namespace refhost {
namespace {

// Source index of sample i at a downsampling: floor(i * den / num).
int64_t SourceIndex(int64_t i, HostRational factor) {
    return i * int64_t(factor.den) / factor.num;
}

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

HostErr Host::preRender(const RenderRequest& request, PreRenderOutput& result) {
    PreRenderExtra extra{&request, &result, &render.preRenderCallbacks};
    return send(CmdSmartPreRender, &extra);
}

HostErr Host::smartRender() {
    RenderExtra extra{nullptr, &render.renderCallbacks};
    return send(CmdSmartRender, &extra);
}

HostErr Host::renderFrame(const Image& layer, const FrameSettings& settings, Image& outputImage) {
    const int32_t width = DownsampledSize(layer.width(), settings.downsampleX);
    const int32_t height = DownsampledSize(layer.height(), settings.downsampleY);
    if (PixelFormatForDepth(settings.depth) == 0 || width < 0 || height < 0 || layer.empty()) {
        return HostErrBadCallbackParam;
    }

    in.layerWidth = layer.width();
    in.layerHeight = layer.height();
    in.downsampleX = settings.downsampleX;
    in.downsampleY = settings.downsampleY;
    in.sourceOriginX = settings.sourceOriginX;
    in.sourceOriginY = settings.sourceOriginY;
    in.currentTime = settings.time;
    const ChannelsAtDownsampling lent(channels, settings.downsampleX, settings.downsampleY);

    RenderRequest request{};
    request.rect = {0, 0, width, height};
    PreRenderOutput pre{};
    const size_t checkoutsBefore = render.layerCheckouts.size();
    if (const HostErr e = preRender(request, pre)) {
        return e;
    }
    // The input: the layer at this downsampling over what was checked out under id 0.
    const HostRect bounds{0, 0, width, height};
    HostRect inputRect{0, 0, 0, 0};
    for (size_t i = checkoutsBefore; i < render.layerCheckouts.size(); ++i) {
        if (render.layerCheckouts[i].checkoutId == 0) {
            inputRect = Intersect(render.layerCheckouts[i].request.rect, bounds);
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

    render.input = inputWorld;
    render.output = outputImage.world();
    const HostErr err = smartRender();
    render.input = nullptr;
    render.output = nullptr;
    return err;
}

HostErr Host::sendEvent(HostEvent& event) {
    return send(CmdEvent, &event);
}

HostErr Host::click(int32_t x, int32_t y, uint32_t windowKind) {
    events.lastEvent = events.makeClick(x, y, windowKind);
    return sendEvent(events.lastEvent);
}

} // namespace refhost
