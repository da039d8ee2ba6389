/*
 * Plays the host's side of click events and of the info panel. A click is built with this desk as
 * its callback reference and sent as an event command; while handling it, the effect can call back
 * to convert points from window to image and from composition to layer. Each conversion that gets
 * past the argument checks is recorded with its result, and accepted info texts are kept, until
 * reset clears both.
 */
#include "event_desk.h"

#include <cmath>
#include <cstring>

#include "host.h"

namespace refhost {

// The callbacks reach the desk's private records through this.
struct EventDeskAccess {
    static Host& host(EventDesk& desk) { return desk.host_; }
    // The addresses are compared first, so *context is read only once it is known to be this
    // desk's own pointer.
    static bool ownsContext(const EventDesk& desk, WindowContext** context) {
        return context == &desk.contextPtr_ && *context == &desk.context_;
    }
};

namespace {

constexpr double FixedOne = 65536.0;
// Tag in the window record's first word, so that a record of this desk is recognised.
constexpr uint32_t ContextTag = 0x5A574E44u;

// Converts to 16.16 fixed point, rounding to the nearest step and saturating at the ends of the
// range: 1.5 becomes 98304.
int32_t ToFixed(double pixels) {
    const double v = std::nearbyint(pixels * FixedOne);
    // Written as a negation so that NaN, for which every ordered comparison is false, also ends
    // here instead of reaching the cast.
    if (!(v > -2147483648.0)) {
        return INT32_MIN;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    return int32_t(v);
}

double FromFixed(int32_t v) {
    return double(v) / FixedOne;
}

EventDesk* DeskOf(void* callbackRef, WindowContext** context) {
    EventDesk* desk = static_cast<EventDesk*>(callbackRef);
    if (desk == nullptr || context == nullptr || !EventDeskAccess::ownsContext(*desk, context)) {
        return nullptr;
    }
    return desk;
}

HostErr WindowToImage(void* callbackRef, WindowContext** context, Point16x16* point) {
    EventDesk* desk = DeskOf(callbackRef, context);
    if (desk == nullptr || point == nullptr) {
        return HostErrBadCallbackParam;
    }
    const uint32_t kind = (*context)->windowKind;
    // The point is stored as both before and after; if the call fails, the two stay equal.
    ConversionCall call{"windowToImage", kind, 0, 0, *point, *point, ErrNone};
    // The fault plan is asked before the view is looked at, so an injected error takes precedence
    // over a bad zoom.
    call.result = EventDeskAccess::host(*desk).faults.enter("windowToImage");
    const WindowView& view =
        kind == WindowKindComposition ? desk->compositionWindow : desk->layerWindow;
    // Rejects zero, negative and NaN zooms, by which the conversion would otherwise divide.
    if (call.result == ErrNone && !(view.zoom > 0.0)) {
        call.result = HostErrBadCallbackParam;
    }
    if (call.result == ErrNone) {
        *point = WindowToImagePoint(view, *point);
    }
    call.after = *point;
    desk->conversions.push_back(call);
    return call.result;
}

HostErr CompositionToLayer(void* callbackRef, WindowContext** context, int32_t time,
                           uint32_t timeScale, Point16x16* point) {
    EventDesk* desk = DeskOf(callbackRef, context);
    if (desk == nullptr || point == nullptr) {
        return HostErrBadCallbackParam;
    }
    ConversionCall call{
        "compositionToLayer", (*context)->windowKind, time, timeScale, *point, *point, ErrNone};
    call.result = EventDeskAccess::host(*desk).faults.enter("compositionToLayer");
    // Tested ahead of the division that turns time into seconds; a time of 60 at a scale of 30 is
    // 2 seconds.
    if (call.result == ErrNone && timeScale == 0) {
        call.result = HostErrBadCallbackParam; // a time without units
    }
    if (call.result == ErrNone) {
        *point = CompositionToLayerPoint(desk->layer, double(time) / double(timeScale), *point);
    }
    call.after = *point;
    desk->conversions.push_back(call);
    return call.result;
}

// A line is a buffer of InfoLineSize bytes: its text must end within it.
bool FitsLine(const char* text) {
    // strnlen stops at the buffer size, so a text without a terminator is not read past it; the
    // longest accepted text has InfoLineSize - 1 bytes.
    return text != nullptr && strnlen(text, size_t(InfoLineSize)) < size_t(InfoLineSize);
}

HostErr InfoDrawText(const char* line1, const char* line2) {
    // This callback receives no reference to a desk, so it finds its host through Host::current().
    Host* host = Host::current();
    if (host == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (const HostErr e = host->faults.enter("InfoDrawText")) {
        return e;
    }
    // Both lines are checked before either is stored, so a refused call leaves the earlier texts
    // and the draw count as they were.
    if (!FitsLine(line1) || !FitsLine(line2)) {
        return HostErrBadCallbackParam;
    }
    host->events.infoLine1 = line1;
    host->events.infoLine2 = line2;
    ++host->events.infoDraws;
    return ErrNone;
}

} // namespace

// Undoes the zoom, then adds the scroll: with scrollX 10 and zoom 2, window x 50 becomes 10 + 25 =
// 35. The zoom must not be zero.
Point16x16 WindowToImagePoint(const WindowView& view, Point16x16 window) {
    return {ToFixed(view.scrollX + FromFixed(window.x) / view.zoom),
            ToFixed(view.scrollY + FromFixed(window.y) / view.zoom)};
}

Point16x16 CompositionToLayerPoint(const LayerPlacement& layer, double seconds,
                                   Point16x16 composition) {
    // The layer's position is moved on to the given time first. At x 100 with velocity 10, after 2
    // seconds the layer is at 120, so composition x 150 is layer x 30.
    return {ToFixed(FromFixed(composition.x) - (layer.x + layer.velocityX * seconds)),
            ToFixed(FromFixed(composition.y) - (layer.y + layer.velocityY * seconds))};
}

EventDesk::~EventDesk() {
    // Takes back the suite that wire registered by address; the host's suite list must therefore
    // still exist when the desk is destroyed.
    host_.suites.remove(AdvAppSuiteName, AdvAppSuiteVersion1);
}

void EventDesk::wire() {
    advAppSuite.InfoDrawText = InfoDrawText;
    host_.suites.add(AdvAppSuiteName, AdvAppSuiteVersion1, &advAppSuite);
}

HostEvent EventDesk::makeClick(int32_t x, int32_t y, uint32_t windowKind) {
    // The desk has a single window record, so building another click overwrites the one that
    // earlier events point to.
    context_ = WindowContext{};
    context_.hostId = ContextTag;
    context_.windowKind = windowKind;
    HostEvent event{};
    event.context = &contextPtr_;
    event.eventType = EventClick;
    // The click point is passed on as given, without conversion to fixed point.
    event.click.clickPoint = {x, y};
    event.click.clickCount = 1;
    event.callbackRef = this;
    event.compositionToLayer = CompositionToLayer;
    event.windowToImage = WindowToImage;
    return event;
}

HostErr EventDesk::send(HostEvent& event) {
    return host_.send(CmdEvent, &event);
}

HostErr EventDesk::click(int32_t x, int32_t y, uint32_t windowKind) {
    // The event is kept in the desk and sent by reference, so what the effect writes into it can
    // be read afterwards.
    lastEvent = makeClick(x, y, windowKind);
    return send(lastEvent);
}

// Clears only the recorded output; the window views, the layer placement and the last event stay
// as they are.
void EventDesk::reset() {
    infoLine1.clear();
    infoLine2.clear();
    infoDraws = 0;
    conversions.clear();
}

} // namespace refhost
