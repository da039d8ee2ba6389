// The plug-in applied to a layer, as the program drives it: loaded and registered once, global
// setup and parameter setup sent once through the session's host, global setdown at the end.
// Frames rendered on other threads go through hosts of their own that share that one setup, as a
// host renders frames of one effect on several threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "refhost/host.h"
#include "refhost/plugin_library.h"
#include "refhost/registration.h"
#include "zarnith-host/command_args.h"

namespace zarnith_host {

class EffectSession {
public:
    // Throws ProgramError naming the plug-in when it cannot be loaded, registered or set up.
    explicit EffectSession(const std::string& pluginPath);
    ~EffectSession();
    EffectSession(const EffectSession&) = delete;
    EffectSession& operator=(const EffectSession&) = delete;

    // The host that sent the setup commands; its parameters are the effect's controls.
    refhost::Host& host() { return *host_; }
    // A host for another thread, with the current control values. The session outlives it.
    std::unique_ptr<refhost::Host> newFrameHost();
    const std::string& pluginPath() const { return plugin_.path(); }
    // What registration told the host.
    const refhost::RegistrationResult& registration() const { return registration_; }

private:
    refhost::PluginLibrary plugin_;
    refhost::RegistrationResult registration_;
    std::unique_ptr<refhost::Host> host_;
};

// Makes the chosen calls of `host`'s callbacks fail (with HostErrInternalStructDamaged), as a
// host whose service breaks down.
void PlanFaults(refhost::Host& host, const std::vector<CallbackFault>& faults);

// How the host shows a failed command: the effect's message when it flagged one, and the code.
std::string DescribeFailure(const refhost::Host& host, HostErr code);

} // namespace zarnith_host
