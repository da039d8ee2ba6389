/*
 * Answers the render commands with HostErrBadCallbackParam without touching their arguments, and
 * computes downsampled sizes by rounding up.
 */
#include "render_desk.h"

#include "host.h"

namespace refhost {

RenderDesk::RenderDesk(Host& host) : host_(host) {}

RenderDesk::~RenderDesk() = default;

void RenderDesk::wire() {}

int32_t DownsampledSize(int32_t size, HostRational factor) {
    if (factor.den == 0 || factor.num < 0) {
        return -1;
    }
    // The product is taken in 64 bits because two 32-bit factors can overflow 32. Adding den - 1
    // rounds up: 1001 at 1/2 gives 1002 / 2 = 501.
    const int64_t n = int64_t(size) * factor.num;
    return int32_t((n + factor.den - 1) / factor.den);
}

HostErr RenderDesk::renderFrame(const Image&, const FrameSettings&, Image&) {
    return HostErrBadCallbackParam;
}

HostErr RenderDesk::preRender(const RenderRequest&, PreRenderOutput&) {
    return HostErrBadCallbackParam;
}

HostErr RenderDesk::render() {
    return HostErrBadCallbackParam;
}

void RenderDesk::reset() {
    layerCheckouts.clear();
    pixelCheckouts = 0;
    outputCheckouts = 0;
    featherCalls.clear();
    worldsAllocated = 0;
    worldsDisposed = 0;
}

std::string RenderDesk::imbalance() const {
    return {};
}

} // namespace refhost
