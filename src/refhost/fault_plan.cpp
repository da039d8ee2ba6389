/*
 * Keeps a call count and at most one planned fault per callback name, both guarded by one mutex. A
 * test plans a fault with failAt; the host's callbacks then pass through enter, which raises the
 * count and compares it with the planned position. Positions are absolute counts, so failAt
 * converts its relative argument using the calls counted so far.
 */
#include "refhost/fault_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace refhost {

// Built once on first use and never changed afterwards, so enter can search it without taking the
// lock.
const std::vector<std::string>& FaultPlan::Callbacks() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"AcquireSuite",
                                      "CheckinChannel",
                                      "CheckoutChannel",
                                      "DisposeWorld",
                                      "FindChannelByType",
                                      "GetChannelByIndex",
                                      "GetChannelCount",
                                      "GetPixelFormat",
                                      "InfoDrawText",
                                      "NewWorld",
                                      "ReleaseSuite",
                                      "addParam",
                                      "checkinLayerPixels",
                                      "checkinParam",
                                      "checkoutLayer",
                                      "checkoutLayerPixels",
                                      "checkoutOutput",
                                      "checkoutParam",
                                      "compositionToLayer",
                                      "copy",
                                      "disposeHandle",
                                      "featherCallback",
                                      "fill",
                                      "getCallbackAddr",
                                      "getString",
                                      "loadStrings",
                                      "newHandle",
                                      "progress",
                                      "registerUi",
                                      "sprintf",
                                      "strcpy",
                                      "unloadStrings",
                                      "windowToImage"};
        // enter's binary search needs this order, in which capitals come before small letters;
        // sorting here lets a name be added anywhere in the list.
        std::sort(n.begin(), n.end());
        return n;
    }();
    return names;
}

// After 3 counted calls, nth 2 gives position 5, so the second call from now fails. A new plan for
// the same callback replaces the old one. The name is not checked against the list here.
void FaultPlan::failAt(const std::string& callback, int nth, HostErr code, bool sticky) {
    std::lock_guard lock(mutex_);
    faults_[callback] = Fault{calls_[callback] + nth, code, sticky};
}

HostErr FaultPlan::enter(const std::string& callback) {
    const std::vector<std::string>& listed = Callbacks();
    if (!std::binary_search(listed.begin(), listed.end(), callback)) {
        std::fprintf(stderr, "refhost: callback %s is missing from FaultPlan::Callbacks\n",
                     callback.c_str());
        std::abort();
    }
    std::lock_guard lock(mutex_);
    // The count rises whether or not the call is made to fail; a first call creates the entry at 0
    // and gets number 1.
    const int n = ++calls_[callback];
    const auto it = faults_.find(callback);
    if (it == faults_.end()) {
        return ErrNone;
    }
    const Fault& fault = it->second;
    // A fault that is not sticky stays in the map but matches once, because the count moves past
    // its position.
    return (n == fault.at || (fault.sticky && n > fault.at)) ? fault.code : ErrNone;
}

int FaultPlan::calls(const std::string& callback) const {
    std::lock_guard lock(mutex_);
    // Looked up with find because operator[] would insert an entry, which a const method cannot
    // do.
    const auto it = calls_.find(callback);
    return it == calls_.end() ? 0 : it->second;
}

// Both maps go together: a fault kept while the counts restart would strike at a different call
// than planned.
void FaultPlan::reset() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    faults_.clear();
}

} // namespace refhost
