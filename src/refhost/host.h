// The reference host: it owns the records the effect reads and writes, serves every callback, and
// drives the effect through its command entry point.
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
    static Host* fromRef(HostEffectRef ref) { return reinterpret_cast<Host*>(ref); }
    // The host serving this thread, or null outside send().
    static Host* current();

    // Every progress call of the effect: (current, total).
    std::vector<std::pair<int32_t, int32_t>> progressCalls;

private:
    void wire();

    EffectMainFn effectMain_ = nullptr;
    ChannelSuite1 channelSuite_{};
    const StringService* sharedStrings_ = nullptr;
};

} // namespace refhost
