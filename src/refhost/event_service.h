// User-interface events: the windows a click can come from, the coordinate conversions that come
// with a click, and the info panel ("PF QZ Adv App Suite" version 1).
//
// Coordinate model. Every conversion works on 16.16 fixed-point points and is exact up to the
// rounding of the result to 1/65536 pixel (to nearest; results beyond the 32-bit range are
// clamped).
// - windowToImage undoes the view of the window the click came from: window pixel w shows image
//   pixel scroll + w / zoom, where zoom is window pixels per image pixel (1.0 is 100 %) and scroll
//   is the image pixel at the window's top-left corner. The compositing window (kind 0) shows the
//   composition, the layer window (kind 1) the layer; each has its own view.
// - compositionToLayer undoes the layer's place in the composition at the given time: layer pixel
//   (0, 0) lies at composition pixel position + velocity * (time / timeScale seconds), so
//   layer = composition - that offset.
// Defaults: 100 % zoom, no scroll, the layer at the composition's origin and not moving; both
// conversions are then the identity. A conversion called with a callbackRef or context that is not
// this service's, a zoom that is not positive or a time scale of 0 fails with
// HostErrBadCallbackParam and leaves the point as it was; so does one that the fault plan fails
// ("windowToImage", "compositionToLayer").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "refhost/fault_plan.h"

namespace refhost {

// How a window shows its image.
struct WindowView {
    double zoom = 1.0;    // window pixels per image pixel
    double scrollX = 0.0; // image pixel at the window's left edge
    double scrollY = 0.0; // image pixel at the window's top edge
};

// Where the layer lies in the composition.
struct LayerPlacement {
    double x = 0.0; // composition pixel of layer pixel (0, 0) at time 0
    double y = 0.0;
    double velocityX = 0.0; // composition pixels per second
    double velocityY = 0.0;
};

// One call of a conversion callback, as the host saw it.
struct ConversionCall {
    std::string name;    // "windowToImage" or "compositionToLayer"
    uint32_t windowKind; // of the context the effect passed
    int32_t time;        // compositionToLayer only
    uint32_t timeScale;  // compositionToLayer only
    Point16x16 before;   // the point as the effect passed it
    Point16x16 after;    // the point as the host left it
    HostErr result;
};

class EventService {
public:
    // Every conversion and info-panel call is counted in `faults` under its callback's name.
    explicit EventService(FaultPlan& faults) : faults_(faults) {}
    EventService(const EventService&) = delete;
    EventService& operator=(const EventService&) = delete;

    // A click at window pixel (x, y) in a window of `windowKind`, as the host reports it: the
    // event's context is this service's window record, its callbacks this service's conversions.
    // The record is shared by every event the service makes, so it describes the latest one. The
    // host sends it (Host::sendEvent, Host::click).
    HostEvent makeClick(int32_t x, int32_t y, uint32_t windowKind);
    // Why a click at window pixel (x, y) in a window of `windowKind`, at HostInput time `time` and
    // `timeScale`, cannot be sent with this service's views and placement; empty when it can. The
    // effect receives the click point and every converted point as 16.16 fixed-point numbers,
    // which hold whole pixels from -32767 to 32767 (the ends of the 32-bit range are where a
    // conversion saturates): a click whose window, image or layer point lies beyond would reach the
    // effect wrapped onto another pixel or saturated, so a host refuses it before sending. One
    // line, naming the point and the range. (A view or time that makes the conversion fail is not
    // refused here: the click then fails as the model says.)
    std::string clickRefusal(int32_t x, int32_t y, uint32_t windowKind, int32_t time,
                             uint32_t timeScale) const;
    HostEvent lastEvent{}; // the last one Host::click made

    // The coordinate model (see above). A test may change it at any time.
    WindowView compositionWindow;
    WindowView layerWindow;
    LayerPlacement layer;

    // What the info panel shows: the two lines of the last successful InfoDrawText. A line that
    // does not end within its InfoLineSize bytes is refused with HostErrBadCallbackParam.
    std::string infoLine1;
    std::string infoLine2;
    int infoDraws = 0; // successful InfoDrawText calls
    // Every conversion call, in order.
    std::vector<ConversionCall> conversions;
    // Clears the panel and the logs.
    void reset();

    // InfoDrawText's work: the panel's two lines.
    HostErr drawInfo(const char* line1, const char* line2);

    // The record the effect finds behind an event's context.
    WindowContext& windowContext() { return context_; }
    // The suite table handed out by the broker (the host fills in InfoDrawText); a test may
    // replace it.
    AdvAppSuite1 advAppSuite{};

private:
    // The service behind a conversion's callbackRef and context; null when they are not this
    // service's records.
    static EventService* From(void* callbackRef, WindowContext** context);
    // The conversions handed out with every click.
    static HostErr windowToImage(void* callbackRef, WindowContext** context, Point16x16* point);
    static HostErr compositionToLayer(void* callbackRef, WindowContext** context, int32_t time,
                                      uint32_t timeScale, Point16x16* point);

    FaultPlan& faults_;
    WindowContext context_{};
    WindowContext* contextPtr_ = &context_;
};

// Applies a view to a window point (16.16): the image point it shows.
Point16x16 WindowToImagePoint(const WindowView& view, Point16x16 window);
// Applies a placement to a composition point (16.16) at `seconds`: the layer point.
Point16x16 CompositionToLayerPoint(const LayerPlacement& layer, double seconds,
                                   Point16x16 composition);

} // namespace refhost
