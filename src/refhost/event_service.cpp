/*
 * Makes click events and answers the coordinate conversions an effect calls back from them.
 * makeClick fills the one shared window record and hands out the service's address with two static
 * callbacks. Each callback recovers the service through From, asks the fault plan, converts the
 * point in place and logs the call. clickRefusal runs the same arithmetic before a click is sent,
 * to find points that 16.16 cannot hold.
 */
#include "refhost/event_service.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace refhost {

namespace {

constexpr double FixedOne = 65536.0;
// Tag in the window record's first word, so that a record of this service is recognised.
constexpr uint32_t ContextTag = 0x5A574E44u;

// Rounds to the nearest 1/65536 pixel and clamps before the cast, since casting an out-of-range
// double is undefined: 1.5 becomes 98304. The negated comparison also sends NaN to INT32_MIN.
int32_t ToFixed(double pixels) {
    const double v = std::nearbyint(pixels * FixedOne);
    if (!(v > -2147483648.0)) {
        return INT32_MIN;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    return int32_t(v);
}

// Whether a point at `pixels` holds in 16.16 strictly inside the 32-bit range, as ToFixed rounds
// it: whole pixels from -32767 to 32767.
bool HoldsFixed(double pixels) {
    // Both ends are excluded because ToFixed returns them for clamped values too: -32768 scales to
    // exactly -2147483648 and is refused, while -32767 passes. NaN fails both comparisons.
    const double v = std::nearbyint(pixels * FixedOne);
    return v > -2147483648.0 && v < 2147483647.0;
}

// "(x, y)" of a point in pixels, as short as it prints.
std::string PointText(double x, double y) {
    std::ostringstream text;
    text << '(' << x << ", " << y << ')';
    return text.str();
}

double FromFixed(int32_t v) {
    return double(v) / FixedOne;
}

// A line is a buffer of InfoLineSize bytes: its text must end within it.
bool FitsLine(const char* text) {
    // The longest text that fits has InfoLineSize - 1 characters plus its terminator; strnlen
    // stops at the buffer's size when there is none.
    return text != nullptr && strnlen(text, size_t(InfoLineSize)) < size_t(InfoLineSize);
}

} // namespace

Point16x16 WindowToImagePoint(const WindowView& view, Point16x16 window) {
    // With scroll 10 and zoom 2, window pixel 5 shows image pixel 12.5. The caller must rule out a
    // zoom of 0 first.
    return {ToFixed(view.scrollX + FromFixed(window.x) / view.zoom),
            ToFixed(view.scrollY + FromFixed(window.y) / view.zoom)};
}

Point16x16 CompositionToLayerPoint(const LayerPlacement& layer, double seconds,
                                   Point16x16 composition) {
    // A layer at x 100 moving 20 pixels per second lies at 110 after 0.5 seconds, so composition
    // pixel 150 is layer pixel 40.
    return {ToFixed(FromFixed(composition.x) - (layer.x + layer.velocityX * seconds)),
            ToFixed(FromFixed(composition.y) - (layer.y + layer.velocityY * seconds))};
}

EventService* EventService::From(void* callbackRef, WindowContext** context) {
    EventService* service = static_cast<EventService*>(callbackRef);
    // The address is compared before *context is read, so a foreign context pointer is never
    // dereferenced. The last test catches an effect that redirected the service's own pointer.
    if (service == nullptr || context == nullptr || context != &service->contextPtr_ ||
        *context != &service->context_) {
        return nullptr;
    }
    return service;
}

HostErr EventService::windowToImage(void* callbackRef, WindowContext** context, Point16x16* point) {
    EventService* service = From(callbackRef, context);
    if (service == nullptr || point == nullptr) {
        return HostErrBadCallbackParam;
    }
    const uint32_t kind = (*context)->windowKind;
    // The point is copied before it is converted in place, so the log keeps the original. Calls
    // that From rejects are neither logged nor counted.
    ConversionCall call{"windowToImage", kind, 0, 0, *point, *point, ErrNone};
    // Entered before the zoom is checked, so a call with a bad zoom still counts and a planned
    // fault's code takes precedence.
    call.result = service->faults_.enter("windowToImage");
    const WindowView& view =
        kind == WindowKindComposition ? service->compositionWindow : service->layerWindow;
    // Written as a negation so that a NaN zoom fails as well.
    if (call.result == ErrNone && !(view.zoom > 0.0)) {
        call.result = HostErrBadCallbackParam;
    }
    if (call.result == ErrNone) {
        *point = WindowToImagePoint(view, *point);
    }
    // After a failure this equals the point before the call.
    call.after = *point;
    service->conversions.push_back(call);
    return call.result;
}

HostErr EventService::compositionToLayer(void* callbackRef, WindowContext** context, int32_t time,
                                         uint32_t timeScale, Point16x16* point) {
    EventService* service = From(callbackRef, context);
    if (service == nullptr || point == nullptr) {
        return HostErrBadCallbackParam;
    }
    ConversionCall call{
        "compositionToLayer", (*context)->windowKind, time, timeScale, *point, *point, ErrNone};
    // Same order as in windowToImage: count first, then check the time scale, then convert.
    call.result = service->faults_.enter("compositionToLayer");
    if (call.result == ErrNone && timeScale == 0) {
        call.result = HostErrBadCallbackParam; // a time without units
    }
    if (call.result == ErrNone) {
        *point = CompositionToLayerPoint(service->layer, double(time) / double(timeScale), *point);
    }
    call.after = *point;
    service->conversions.push_back(call);
    return call.result;
}

HostErr EventService::drawInfo(const char* line1, const char* line2) {
    if (const HostErr e = faults_.enter("InfoDrawText")) {
        return e;
    }
    // Both lines are checked before either is stored, so a refused call leaves the panel and
    // infoDraws unchanged, though the fault plan has counted it.
    if (!FitsLine(line1) || !FitsLine(line2)) {
        return HostErrBadCallbackParam;
    }
    infoLine1 = line1;
    infoLine2 = line2;
    ++infoDraws;
    return ErrNone;
}

HostEvent EventService::makeClick(int32_t x, int32_t y, uint32_t windowKind) {
    // Events point at this record rather than hold a copy, so refilling it also changes what
    // earlier events see.
    context_ = WindowContext{};
    context_.hostId = ContextTag;
    context_.windowKind = windowKind;
    HostEvent event{};
    event.context = &contextPtr_;
    event.eventType = EventClick;
    // Whole pixels, whereas the conversions take 16.16 points: pixel 3 is 196608 there.
    event.click.clickPoint = {x, y};
    event.click.clickCount = 1;
    event.callbackRef = this;
    event.compositionToLayer = compositionToLayer;
    event.windowToImage = windowToImage;
    return event;
}

std::string EventService::clickRefusal(int32_t x, int32_t y, uint32_t windowKind, int32_t time,
                                       uint32_t timeScale) const {
    const std::string range = " lies beyond the -32767 to 32767 pixels of the plug-in's 16.16 "
                              "coordinates: the click is not sent";
    const std::string at = "the click at " + std::to_string(x) + "," + std::to_string(y);
    if (!HoldsFixed(x) || !HoldsFixed(y)) {
        return at + range;
    }
    const WindowView& view = windowKind == WindowKindComposition ? compositionWindow : layerWindow;
    if (!(view.zoom > 0.0)) {
        return "";
    }
    // A click inside the range can still leave it here: window pixel 20000 at zoom 0.5 without
    // scroll is image pixel 40000.
    const double imageX = view.scrollX + x / view.zoom;
    const double imageY = view.scrollY + y / view.zoom;
    if (!HoldsFixed(imageX) || !HoldsFixed(imageY)) {
        return at + ": its image point " + PointText(imageX, imageY) + range;
    }
    // The layer point is checked just for composition clicks, and a zero time scale is left to
    // fail in compositionToLayer.
    if (windowKind != WindowKindComposition || timeScale == 0) {
        return "";
    }
    const double seconds = double(time) / double(timeScale);
    const double layerX = imageX - (layer.x + layer.velocityX * seconds);
    const double layerY = imageY - (layer.y + layer.velocityY * seconds);
    if (!HoldsFixed(layerX) || !HoldsFixed(layerY)) {
        return at + ": its layer point " + PointText(layerX, layerY) + range;
    }
    return "";
}

// The views, the layer placement, lastEvent and the fault plan's counts are kept.
void EventService::reset() {
    infoLine1.clear();
    infoLine2.clear();
    infoDraws = 0;
    conversions.clear();
}

} // namespace refhost
