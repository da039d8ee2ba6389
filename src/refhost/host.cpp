/*
 * Carries commands to the effect and the effect's callbacks back to the services that do the work.
 * A send function makes this host current for the thread and calls effectMain_; the effect then
 * calls the static functions that wire() put into the records and suites. Such a function finds
 * its host through the effect reference or through the thread's current host, and passes the call
 * to a service. Many first pass through `faults`, which can make the call fail. The counts the
 * services keep are compared at the end by imbalance().
 */
#include "refhost/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "refhost/plugin_library.h"

namespace refhost {
namespace {

// One pointer per thread, so hosts that serve commands on different threads at the same time do
// not see each other.
thread_local Host* tCurrent = nullptr;

// Makes a host the thread's current host for one command, restoring the previous one after (a
// host may be driven from inside another host's callback).
class CurrentHostScope {
public:
    // The old value is put back by the destructor, so nested commands unwind in order: host A
    // calling into host B has A current again once B's command returns.
    explicit CurrentHostScope(Host* host) : previous_(tCurrent) { tCurrent = host; }
    ~CurrentHostScope() { tCurrent = previous_; }
    CurrentHostScope(const CurrentHostScope&) = delete;
    CurrentHostScope& operator=(const CurrentHostScope&) = delete;

private:
    Host* previous_;
};

} // namespace

// ---- HostInput callbacks ----

HostErr Host::checkoutParam(HostEffectRef ref, int32_t index, int32_t, int32_t, uint32_t,
                            ParamRecord* param) {
    Host& h = From(ref);
    // An injected failure returns before the store is touched, so a refused check-out leaves
    // nothing for the effect to check in.
    if (const HostErr e = h.faults.enter("checkoutParam")) {
        return e;
    }
    return h.params.checkout(index, param);
}

HostErr Host::checkinParam(HostEffectRef ref, ParamRecord* param) {
    Host& h = From(ref);
    const HostErr e = h.faults.enter("checkinParam");
    // The check-in is carried out even when a fault is injected; otherwise the injected failure
    // itself would show up as an imbalance. The injected code takes precedence over the store's
    // own result.
    const HostErr r = h.params.checkin(param);
    return e != ErrNone ? e : r;
}

HostErr Host::addParam(HostEffectRef ref, int32_t index, const ParamRecord* def) {
    Host& h = From(ref);
    if (const HostErr e = h.faults.enter("addParam")) {
        return e;
    }
    // The null test comes after faults.enter, so a call with a null definition is still counted,
    // and before the dereference.
    return def == nullptr ? HostErrBadCallbackParam : h.params.add(index, *def);
}

HostErr Host::registerUi(HostEffectRef ref, const UiRegistration* ui) {
    Host& h = From(ref);
    if (const HostErr e = h.faults.enter("registerUi")) {
        return e;
    }
    return ui == nullptr ? HostErrBadCallbackParam : h.params.registerUi(*ui);
}

HostErr Host::progress(HostEffectRef ref, int32_t current, int32_t total) {
    Host& h = From(ref);
    // Recorded ahead of the fault check, so a progress call that is made to fail still appears in
    // progressCalls.
    h.progressCalls.emplace_back(current, total);
    if (const HostErr e = h.faults.enter("progress")) {
        return e;
    }
    // The listener's code goes back to the effect as the callback's result, which is how a
    // listener asks for the frame to stop.
    return h.listener_ != nullptr ? h.listener_->onProgress(current, total) : ErrNone;
}

HostErr Host::loadStrings(void** table, int32_t tableId) {
    Host* h = Host::current();
    if (h == nullptr || table == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (const HostErr e = h->faults.enter("loadStrings")) {
        return e;
    }
    return h->strings.load(table, tableId);
}

HostErr Host::unloadStrings(void** table) {
    Host* h = Host::current();
    if (h == nullptr) {
        return HostErrBadCallbackParam;
    }
    // The call is counted but an injected code is dropped: the table is unloaded regardless and
    // the effect gets ErrNone.
    h->faults.enter("unloadStrings");
    h->strings.unload(table);
    return ErrNone;
}

const char* Host::getString(void* table, int32_t index, int32_t, int32_t) {
    Host* h = Host::current();
    if (h == nullptr) {
        return "";
    }
    h->faults.enter("getString");
    // Reads through stringTable(), so a host that shares another's setup answers from the owner's
    // strings, while loadStrings and unloadStrings work on this host's own service.
    return h->stringTable().get(table, index);
}

// ---- HostUtilities ----

HostHandle Host::newHandle(uint64_t size) {
    Host* h = Host::current();
    // The callback has no error code to return, so an injected failure looks to the effect like a
    // refused allocation: null.
    if (h == nullptr || h->faults.enter("newHandle") != ErrNone) {
        return nullptr;
    }
    return h->handles.allocate(size);
}

void Host::disposeHandle(HostHandle handle) {
    Host* h = Host::current();
    if (h == nullptr) {
        return;
    }
    h->faults.enter("disposeHandle");
    // The result is dropped because the effect cannot be told; the table's badDisposals count
    // keeps the evidence.
    h->handles.dispose(handle);
}

int32_t Host::sprintf(char* dst, const char* format, ...) {
    // Formatting needs no host, so outside a command the call is merely not counted.
    if (Host* h = Host::current()) {
        h->faults.enter("sprintf");
    }
    if (dst == nullptr || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    // The bound is ReturnMsgSize whatever `dst` is, so `dst` must have room for the text or for
    // that many bytes. Longer text is cut and still terminated, and `n` is then the length the
    // uncut text would have had, not the number of characters written.
    const int n = std::vsnprintf(dst, size_t(ReturnMsgSize), format, args);
    va_end(args);
    return n;
}

char* Host::strcpy(char* dst, const char* src) {
    if (Host* h = Host::current()) {
        h->faults.enter("strcpy");
    }
    if (dst == nullptr || src == nullptr) {
        return dst;
    }
    // Unlike the standard strcpy this cuts the text at ReturnMsgSize - 1 characters and terminates
    // it.
    std::snprintf(dst, size_t(ReturnMsgSize), "%s", src);
    return dst;
}

// ---- Suite broker ----

HostErr Host::acquireSuite(const char* name, int32_t version, const void** suite) {
    Host* h = Host::current();
    if (h == nullptr || name == nullptr || suite == nullptr) {
        return HostErrBadCallbackParam;
    }
    if (const HostErr e = h->faults.enter("AcquireSuite")) {
        return e;
    }
    const void* table = h->suites.acquire(name, version);
    if (table == nullptr) {
        return HostErrInvalidIndex; // *suite is left as it was
    }
    *suite = table;
    return ErrNone;
}

HostErr Host::releaseSuite(const char* name, int32_t version) {
    Host* h = Host::current();
    if (h == nullptr || name == nullptr) {
        return HostErrBadCallbackParam;
    }
    const HostErr e = h->faults.enter("ReleaseSuite");
    // Released before the injected code is looked at, as with the check-ins, so a simulated
    // failure does not leave the suite held. Without a fault, releasing a suite that is not held
    // gives HostErrBadCallbackParam.
    const bool held = h->suites.release(name, version);
    return e != ErrNone ? e : held ? ErrNone : HostErrBadCallbackParam;
}

// ---- "PF QZ Channel Suite" version 1 ----

HostErr Host::getChannelCount(HostEffectRef ref, int32_t paramIndex, int32_t* count) {
    Host& h = From(ref);
    if (const HostErr e = h.faults.enter("GetChannelCount")) {
        return e;
    }
    return h.channels.count(paramIndex, count);
}

HostErr Host::getChannelByIndex(HostEffectRef ref, int32_t paramIndex, int32_t index,
                                uint8_t* found, ChannelRef* cref, ChannelDesc* desc) {
    Host& h = From(ref);
    if (const HostErr e = h.faults.enter("GetChannelByIndex")) {
        return e;
    }
    return h.channels.byIndex(paramIndex, index, found, cref, desc);
}

HostErr Host::findChannelByType(HostEffectRef ref, int32_t paramIndex, uint32_t type,
                                uint8_t* found, ChannelRef* cref, ChannelDesc* desc) {
    Host& h = From(ref);
    if (const HostErr e = h.faults.enter("FindChannelByType")) {
        return e;
    }
    return h.channels.findByType(paramIndex, type, found, cref, desc);
}

HostErr Host::checkoutChannel(HostEffectRef ref, const ChannelRef* cref, int32_t, int32_t, uint32_t,
                              uint32_t dataType, ChannelChunk* chunk) {
    Host& h = From(ref);
    if (const HostErr e = h.faults.enter("CheckoutChannel")) {
        return e;
    }
    return h.channels.checkout(cref, dataType, chunk);
}

HostErr Host::checkinChannel(HostEffectRef ref, const ChannelRef* cref, ChannelChunk* chunk) {
    Host& h = From(ref);
    const HostErr e = h.faults.enter("CheckinChannel");
    // As in checkinParam, the channel is given back even when the call is made to fail.
    const HostErr r = h.channels.checkin(cref, chunk);
    return e != ErrNone ? e : r;
}

// Initialised by position: the order here must match the order of the fields in ChannelSuite1.
const ChannelSuite1 Host::ChannelSuiteTable = {getChannelCount, getChannelByIndex,
                                               findChannelByType, checkoutChannel, checkinChannel};

// ---- Rendering: fill, copy, the feathering filter, "PF World Suite" 2, the check-outs ----

HostErr Host::fill(HostEffectRef ref, const Pixel8* colour, const HostRect* rect,
                   EffectWorld* world) {
    // The rendering callbacks do not call faults.enter here; the render service received `faults`
    // in the constructor.
    return From(ref).render.fill(colour, rect, world);
}

HostErr Host::copy(HostEffectRef ref, EffectWorld* src, EffectWorld* dst, const HostRect* srcRect,
                   const HostRect* dstRect) {
    return From(ref).render.copy(src, dst, srcRect, dstRect);
}

HostErr Host::featherAlpha(const HostInput* in, HostOutput*, double radius,
                           const FeatherProgress* progress, int32_t mode, EffectWorld* world) {
    // This callback gets the input record instead of an effect reference, so a null record leaves
    // no way to find the host.
    if (in == nullptr) {
        return HostErrBadCallbackParam;
    }
    return From(in->effectRef).render.featherAlpha(*in, radius, progress, mode, world);
}

HostErr Host::getCallbackAddr(HostEffectRef ref, int32_t, int32_t, uint32_t callbackId,
                              HostAnyCallback* callback) {
    // The filter's address travels as a generic function pointer; the effect must cast it back to
    // featherAlpha's real signature before calling it.
    return From(ref).render.callbackAddress(
        callbackId, reinterpret_cast<HostAnyCallback>(&featherAlpha), callback);
}

HostErr Host::newWorld(HostEffectRef ref, int32_t width, int32_t height, uint32_t pixelFormat,
                       EffectWorld* world) {
    return From(ref).render.newWorld(width, height, pixelFormat, world);
}

HostErr Host::disposeWorld(HostEffectRef ref, EffectWorld* world) {
    return From(ref).render.disposeWorld(world);
}

HostErr Host::getPixelFormat(const EffectWorld* world, uint32_t* pixelFormat) {
    Host* h = current();
    // No reference is passed, and the query also works outside a command: without a current host
    // the service gets a null fault plan.
    return RenderService::pixelFormat(h != nullptr ? &h->faults : nullptr, world, pixelFormat);
}

HostErr Host::checkoutLayer(HostEffectRef ref, int32_t paramIndex, int32_t checkoutId,
                            const RenderRequest* request, int32_t time, int32_t timeStep,
                            uint32_t timeScale, CheckoutResult* result) {
    Host& h = From(ref);
    // Passes this host's own `in`, even when sendRecords gave the effect a different input record.
    return h.render.checkoutLayer(h.in, paramIndex, checkoutId, request, time, timeStep, timeScale,
                                  result);
}

HostErr Host::checkoutLayerPixels(HostEffectRef ref, int32_t checkoutId, EffectWorld** world) {
    return From(ref).render.checkoutLayerPixels(checkoutId, world);
}

HostErr Host::checkinLayerPixels(HostEffectRef ref, int32_t) {
    return From(ref).render.checkinLayerPixels();
}

HostErr Host::checkoutOutput(HostEffectRef ref, EffectWorld** world) {
    return From(ref).render.checkoutOutput(world);
}

// ---- "PF QZ Adv App Suite" version 1: the info panel ----

HostErr Host::infoDrawText(const char* line1, const char* line2) {
    Host* h = current();
    return h == nullptr ? HostErrBadCallbackParam : h->events.drawInfo(line1, line2);
}

Host::Host(const PluginLibrary& plugin) : Host(plugin.effectMain()) {}

// `events` and `render` are built from `faults`, which must therefore stay declared before them in
// the class. wire() runs in the body, when all members exist and their addresses can be handed
// out.
Host::Host(EffectMainFn effectMain) : events(faults), render(faults), effectMain_(effectMain) {
    wire();
}

// The registered tables are members of this host, and `events`, `render` and channelSuite_ are
// destroyed before `suites`. Removing the entries first keeps the registry from outliving the
// tables it was given.
Host::~Host() {
    suites.remove(ChannelSuiteName, ChannelSuiteVersion1);
    suites.remove(WorldSuiteName, WorldSuiteVersion2);
    suites.remove(AdvAppSuiteName, AdvAppSuiteVersion1);
}

void Host::wire() {
    utils.newHandle = newHandle;
    utils.disposeHandle = disposeHandle;
    utils.sprintf = sprintf;
    utils.strcpy = strcpy;
    broker.AcquireSuite = acquireSuite;
    broker.ReleaseSuite = releaseSuite;

    // The reference is this object's address, so the host must not move while an effect may use
    // it; the deleted copy operations keep it in place.
    in.effectRef = effectRef();
    in.quality = 1;
    in.currentTime = 0;
    in.timeStep = 1;
    in.timeScale = 24;
    in.downsampleX = {1, 1};
    in.downsampleY = {1, 1};
    in.suiteBroker = &broker;
    in.utils = &utils;
    in.checkoutParam = checkoutParam;
    in.checkinParam = checkinParam;
    in.addParam = addParam;
    in.registerUi = registerUi;
    in.progress = progress;
    in.loadStrings = loadStrings;
    in.unloadStrings = unloadStrings;
    in.getString = getString;

    // Registers a copy owned by this host rather than the static table shared by all hosts.
    channelSuite_ = ChannelSuiteTable;
    suites.add(ChannelSuiteName, ChannelSuiteVersion1, &channelSuite_);

    utils.fill = fill;
    utils.copy = copy;
    utils.getCallbackAddr = getCallbackAddr;
    // Filled by position, as are the callback tables below, so the order must follow the fields of
    // each struct. The table is filled before its address is registered.
    render.worldSuite = {newWorld, disposeWorld, getPixelFormat};
    suites.add(WorldSuiteName, WorldSuiteVersion2, &render.worldSuite);
    render.preRenderCallbacks = {checkoutLayer};
    render.renderCallbacks = {checkoutLayerPixels, checkinLayerPixels, checkoutOutput};

    events.advAppSuite = {infoDrawText};
    suites.add(AdvAppSuiteName, AdvAppSuiteVersion1, &events.advAppSuite);
}

HostErr Host::send(uint32_t command, void* extra, EffectWorld* output) {
    return sendWith(command, params.array(), output, extra);
}

HostErr Host::sendWith(uint32_t command, ParamRecord** paramArray, EffectWorld* output,
                       void* extra) {
    // Must be a named local: it has to last until effectMain_ has returned, since callbacks
    // without an effect reference depend on it.
    CurrentHostScope scope(this);
    return effectMain_(command, &in, &out, paramArray, output, extra);
}

HostErr Host::sendRecords(uint32_t command, HostInput* inRecord, HostOutput* outRecord,
                          void* extra) {
    // The current host is set independently of the records, so callbacks found through the thread
    // still work when `inRecord` is null.
    CurrentHostScope scope(this);
    return effectMain_(command, inRecord, outRecord, params.array(), nullptr, extra);
}

void Host::shareSetupOf(Host& owner) {
    // Takes the owner's stringTable() rather than its `strings`, so an owner that itself shares a
    // table passes on the one it really reads from.
    sharedStrings_ = &owner.stringTable();
    // Only the handle is copied; the block stays in the owner's handle table, which is one reason
    // the owner has to outlive this host.
    in.globalData = owner.out.globalData;
    out.globalData = owner.out.globalData;
    out.numParams = owner.out.numParams;
    const std::vector<ParamDeclaration>& declarations = owner.params.declarations();
    for (size_t i = 0; i < declarations.size(); ++i) {
        params.add(-1, declarations[i].record);
        // Declarations count from 0 and values from 1: with three declarations, values 1, 2 and 3
        // are copied and index 0 is left alone. Copying after add() leaves the owner's current
        // value in place instead of the declared one.
        params.value(int32_t(i) + 1) = owner.params.value(int32_t(i) + 1);
    }
    if (owner.params.ui()) {
        params.registerUi(*owner.params.ui());
    }
}

HostErr Host::start() {
    // If global setup fails, parameter setup is not sent and the first code is returned.
    if (const HostErr e = globalSetup()) {
        return e;
    }
    return paramsSetup();
}

std::string Host::message() const {
    // The length is bounded by the array, so a message that fills it without a terminator is still
    // read correctly.
    return std::string(out.returnMsg, strnlen(out.returnMsg, sizeof(out.returnMsg)));
}

void Host::clearMessage() {
    // Only the error flag is cleared; the effect's other output flags stay set.
    out.outFlags &= ~OutFlagDisplayError;
    std::memset(out.returnMsg, 0, sizeof(out.returnMsg));
}

// Compares running totals since the host was made, so it is meaningful between commands, when
// nothing is meant to be checked out. Findings are joined by "; ", for example "worlds: 2 taken, 1
// given back; handles: 1 live besides the global data".
std::string Host::imbalance() const {
    std::string text;
    const auto note = [&text](const std::string& what) {
        text += (text.empty() ? "" : "; ") + what;
    };
    const auto pair = [&](const char* what, int taken, int given) {
        // A difference in either direction is reported, so giving back too often shows up as well
        // as forgetting to.
        if (taken != given) {
            note(std::string(what) + ": " + std::to_string(taken) + " taken, " +
                 std::to_string(given) + " given back");
        }
    };
    pair("parameter check-outs", params.checkouts(), params.checkins());
    pair("channel check-outs", channels.checkouts(), channels.checkins());
    pair("worlds", render.worldsAllocated, render.worldsDisposed);
    if (const int held = suites.outstanding()) {
        note("suite acquisitions: " + std::to_string(held) + " not released");
    }
    if (const int extra = suites.unbalancedReleases()) {
        note("suite releases: " + std::to_string(extra) + " of suites not held");
    }
    // Global data is meant to stay live between commands, so it is deducted, but only if this
    // host's table holds it. For a host using shareSetupOf the handle is the owner's and nothing
    // is deducted.
    const size_t globalHandles = handles.live(in.globalData) ? 1 : 0;
    // The unsigned subtraction cannot wrap, because the 1 is taken off only when that handle is
    // itself among the live ones: 3 live with the global data reports 2.
    if (const size_t live = handles.liveCount() - globalHandles) {
        note("handles: " + std::to_string(live) + " live besides the global data");
    }
    return text;
}

Host* Host::current() {
    return tCurrent;
}

} // namespace refhost
