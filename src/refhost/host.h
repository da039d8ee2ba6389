// The reference host: it owns the records the effect reads and writes, serves every callback, and
// drives the effect through its command entry point: the setup commands, frames (pre-render and
// render) and clicks. The services it holds (parameters, channels, events, rendering, ...) do the
// callbacks' work and keep their records; the host finds them for every callback.
//
// Every callback in the records is a plain function pointer that a test may replace (to record
// calls) and every service counts its calls in `faults`, where a test can make the n-th call
// fail. Callbacks that receive the effect reference find their host through it; the others (the
// utility string and handle callbacks, the suite broker, the info panel) find the host that is
// serving the calling thread: send() makes this host that thread's current host for the duration
// of the command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "refhost/channel_store.h"
#include "refhost/event_service.h"
#include "refhost/fault_plan.h"
#include "refhost/handle_table.h"
#include "refhost/param_store.h"
#include "refhost/progress_listener.h"
#include "refhost/render_service.h"
#include "refhost/string_service.h"
#include "refhost/suite_registry.h"

namespace refhost {

class PluginLibrary;

class Host {
public:
    explicit Host(const PluginLibrary& plugin);
    explicit Host(EffectMainFn effectMain);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The records handed to the effect. A test may change any field or callback.
    HostInput in{};
    HostOutput out{};
    HostUtilities utils{};
    SuiteBroker broker{};

    FaultPlan faults;
    StringService strings;
    HandleTable handles;
    SuiteRegistry suites;
    ParamStore params;
    ChannelStore channels;
    EventService events;
    RenderService render;

    // Sends one command with the stored parameter array, as a host does.
    HostErr send(uint32_t command, void* extra = nullptr, EffectWorld* output = nullptr);
    // Sends one command with an explicit parameter array.
    HostErr sendWith(uint32_t command, ParamRecord** params, EffectWorld* output, void* extra);
    // Sends one command with the stored parameter array and `in` and `out` in place of this host's
    // records; either may be null, as a host that breaks its contract hands them over.
    HostErr sendRecords(uint32_t command, HostInput* in, HostOutput* out, void* extra = nullptr);

    // Serves commands for the effect that `owner` set up, so that frames can be rendered on
    // another thread through a host of their own, as a host renders on several threads: this host
    // shares the owner's global data and string table (it sends no global setup of its own) and
    // takes the owner's parameter declarations and current values. `owner` must outlive this
    // host and send no global command while it serves.
    void shareSetupOf(Host& owner);
    // The string table that getString answers from: this host's, or the owner's when shared.
    const StringService& stringTable() const {
        return sharedStrings_ != nullptr ? *sharedStrings_ : strings;
    }

    // ---- Frames and clicks, as a host sends them (host_driver.cpp) ----
    // CmdSmartPreRender with `request`; the effect's answer lands in `result`.
    HostErr preRender(const RenderRequest& request, PreRenderOutput& result);
    // CmdSmartRender, for a caller that set up the records itself: checkoutLayerPixels delivers
    // render.input for check-out 0 (null: an empty layer), checkoutOutput delivers render.output.
    HostErr smartRender();
    // Renders one frame of `layer` (full resolution, any depth) as a host does: pre-render, then
    // render, with the control values stored in params and the channels in channels. Sets
    // HostInput's layer size, downsampling, source origin and time from the settings. When
    // downsampling, the layer and the channels are resampled (nearest sample) to the downsampled
    // size for this frame; channels holds the full-resolution channels again afterwards. `output`
    // is allocated at the pre-render's result rectangle and settings.depth (reused when it already
    // has that size and depth). Returns the first failing command's code;
    // HostErrBadCallbackParam without sending anything when the settings cannot make a frame (depth
    // not 8/16/32, a zero denominator or a negative numerator).
    HostErr renderFrame(const Image& layer, const FrameSettings& settings, Image& output);
    // Sends CmdEvent with `event`.
    HostErr sendEvent(HostEvent& event);
    // events.makeClick, then sendEvent; the event stays in events.lastEvent.
    HostErr click(int32_t x, int32_t y, uint32_t windowKind = WindowKindComposition);

    // Global setup, then parameter setup: what a host does when the effect is applied.
    HostErr globalSetup() { return send(CmdGlobalSetup); }
    HostErr paramsSetup() { return send(CmdParamsSetup); }
    HostErr globalSetdown() { return send(CmdGlobalSetdown); }
    HostErr start(); // globalSetup, then paramsSetup

    // returnMsg as a string, and whether the effect flagged it as an error.
    std::string message() const;
    bool errorShown() const { return (out.outFlags & OutFlagDisplayError) != 0; }
    // Clears returnMsg and OutFlagDisplayError before the next command.
    void clearMessage();

    HostEffectRef effectRef() { return reinterpret_cast<HostEffectRef>(this); }
    // The host behind an effect reference: how every callback that receives one finds its host.
    static Host& From(HostEffectRef ref) { return *reinterpret_cast<Host*>(ref); }
    // The host serving this thread, or null outside send().
    static Host* current();

    // Empty when every parameter and channel check-out was checked in, every suite acquisition
    // released, every NewWorld disposed and no handle but the global data's is live; otherwise
    // what is out of balance, in one line.
    std::string imbalance() const;

    // Every progress call of the effect: (current, total).
    std::vector<std::pair<int32_t, int32_t>> progressCalls;
    // Who hears the progress calls (null: nobody) and answers whether the frame goes on; the
    // listener outlives the commands it hears.
    void listen(ProgressListener* listener) { listener_ = listener; }

private:
    void wire();

    // The callbacks of HostInput, HostUtilities (handles and texts), the suite broker and
    // "PF QZ Channel Suite" version 1. Those given the effect reference find their host through it;
    // the others serve Host::current().
    static HostErr checkoutParam(HostEffectRef ref, int32_t index, int32_t, int32_t, uint32_t,
                                 ParamRecord* param);
    static HostErr checkinParam(HostEffectRef ref, ParamRecord* param);
    static HostErr addParam(HostEffectRef ref, int32_t index, const ParamRecord* def);
    static HostErr registerUi(HostEffectRef ref, const UiRegistration* ui);
    static HostErr progress(HostEffectRef ref, int32_t current, int32_t total);
    static HostErr loadStrings(void** table, int32_t tableId);
    static HostErr unloadStrings(void** table);
    static const char* getString(void* table, int32_t index, int32_t, int32_t);
    static HostHandle newHandle(uint64_t size);
    static void disposeHandle(HostHandle handle);
    static int32_t sprintf(char* dst, const char* format, ...);
    static char* strcpy(char* dst, const char* src);
    static HostErr acquireSuite(const char* name, int32_t version, const void** suite);
    static HostErr releaseSuite(const char* name, int32_t version);
    static HostErr getChannelCount(HostEffectRef ref, int32_t paramIndex, int32_t* count);
    static HostErr getChannelByIndex(HostEffectRef ref, int32_t paramIndex, int32_t index,
                                     uint8_t* found, ChannelRef* cref, ChannelDesc* desc);
    static HostErr findChannelByType(HostEffectRef ref, int32_t paramIndex, uint32_t type,
                                     uint8_t* found, ChannelRef* cref, ChannelDesc* desc);
    static HostErr checkoutChannel(HostEffectRef ref, const ChannelRef* cref, int32_t, int32_t,
                                   uint32_t, uint32_t dataType, ChannelChunk* chunk);
    static HostErr checkinChannel(HostEffectRef ref, const ChannelRef* cref, ChannelChunk* chunk);
    static const ChannelSuite1 ChannelSuiteTable;
    // fill, copy and getCallbackAddr (with the feathering filter it hands out), "PF World Suite"
    // version 2, the render check-outs and the info panel: the render and event services' work.
    static HostErr fill(HostEffectRef ref, const Pixel8* colour, const HostRect* rect,
                        EffectWorld* world);
    static HostErr copy(HostEffectRef ref, EffectWorld* src, EffectWorld* dst,
                        const HostRect* srcRect, const HostRect* dstRect);
    static HostErr featherAlpha(const HostInput* in, HostOutput*, double radius,
                                const FeatherProgress* progress, int32_t mode, EffectWorld* world);
    static HostErr getCallbackAddr(HostEffectRef ref, int32_t, int32_t, uint32_t callbackId,
                                   HostAnyCallback* callback);
    static HostErr newWorld(HostEffectRef ref, int32_t width, int32_t height, uint32_t pixelFormat,
                            EffectWorld* world);
    static HostErr disposeWorld(HostEffectRef ref, EffectWorld* world);
    static HostErr getPixelFormat(const EffectWorld* world, uint32_t* pixelFormat);
    static HostErr checkoutLayer(HostEffectRef ref, int32_t paramIndex, int32_t checkoutId,
                                 const RenderRequest* request, int32_t time, int32_t timeStep,
                                 uint32_t timeScale, CheckoutResult* result);
    static HostErr checkoutLayerPixels(HostEffectRef ref, int32_t checkoutId, EffectWorld** world);
    static HostErr checkinLayerPixels(HostEffectRef ref, int32_t);
    static HostErr checkoutOutput(HostEffectRef ref, EffectWorld** world);
    static HostErr infoDrawText(const char* line1, const char* line2);

    EffectMainFn effectMain_ = nullptr;
    ChannelSuite1 channelSuite_{};
    const StringService* sharedStrings_ = nullptr;
    ProgressListener* listener_ = nullptr;
};

} // namespace refhost
