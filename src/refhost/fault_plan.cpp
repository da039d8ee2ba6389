#include "refhost/fault_plan.h"

namespace refhost {

void FaultPlan::failAt(const std::string& callback, int nth, HostErr code, bool sticky) {
    std::lock_guard lock(mutex_);
    faults_[callback] = Fault{calls_[callback] + nth, code, sticky};
}

HostErr FaultPlan::enter(const std::string& callback) {
    std::lock_guard lock(mutex_);
    const int n = ++calls_[callback];
    const auto it = faults_.find(callback);
    if (it == faults_.end()) {
        return ErrNone;
    }
    const Fault& fault = it->second;
    return (n == fault.at || (fault.sticky && n > fault.at)) ? fault.code : ErrNone;
}

int FaultPlan::calls(const std::string& callback) const {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(callback);
    return it == calls_.end() ? 0 : it->second;
}

void FaultPlan::reset() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    faults_.clear();
}

} // namespace refhost
