/*
 * Brings a plug-in up in a fixed order: load, register, create the host, global setup, parameter
 * setup; a failure at any step throws. The hosts refer to the library held in plugin_, which is
 * declared before host_ and so is destroyed after it.
 */
#include "zarnith-host/session/effect_session.h"

#include "zarnith-host/program_error.h"

namespace zarnith_host {

EffectSession::EffectSession(const std::string& pluginPath) : plugin_(pluginPath) {
    if (!plugin_.ok()) {
        throw ProgramError(plugin_.error());
    }
    registration_ = refhost::RegisterPlugin(plugin_.dataEntry());
    if (registration_.result != ErrNone || registration_.effects.empty()) {
        throw ProgramError(pluginPath + ": registration failed (code " +
                           std::to_string(registration_.result) + ")");
    }
    host_ = std::make_unique<refhost::Host>(plugin_);
    if (const HostErr e = host_->globalSetup()) {
        throw ProgramError(pluginPath + ": global setup failed: " + DescribeFailure(*host_, e));
    }
    // Cleared between commands so that a message left by global setup is not reported as the
    // reason parameter setup failed.
    host_->clearMessage();
    if (const HostErr e = host_->paramsSetup()) {
        // The reason is read before another command can replace the message. Setdown is sent here
        // because the destructor does not run when the constructor throws.
        const std::string why = DescribeFailure(*host_, e);
        host_->globalSetdown();
        throw ProgramError(pluginPath + ": parameter setup failed: " + why);
    }
    host_->clearMessage();
}

EffectSession::~EffectSession() {
    if (host_) {
        host_->globalSetdown();
    }
}

std::unique_ptr<refhost::Host> EffectSession::newFrameHost() {
    auto frameHost = std::make_unique<refhost::Host>(plugin_);
    frameHost->shareSetupOf(*host_);
    return frameHost;
}

void PlanFaults(refhost::Host& host, const std::vector<CallbackFault>& faults) {
    for (const CallbackFault& f : faults) {
        host.faults.failAt(f.name, f.nth, HostErrInternalStructDamaged);
    }
}

std::string DescribeFailure(const refhost::Host& host, HostErr code) {
    const std::string message = host.message();
    // The effect can flag a message and still return ErrNone; the text then stands alone, without
    // a code.
    if (host.errorShown() && !message.empty()) {
        return code == ErrNone ? message : message + " (code " + std::to_string(code) + ")";
    }
    return "code " + std::to_string(code);
}

} // namespace zarnith_host
