// Counts the calls of every host callback by name, and makes chosen calls fail, so that a test can
// drive the effect down each failure path.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_types.h"

namespace refhost {

class FaultPlan {
public:
    // The names of every callback the host counts, sorted: what failAt can make fail. A callback
    // counted under another name stops the process (the list is kept whole by every test that
    // calls it).
    static const std::vector<std::string>& Callbacks();

    // The `nth` call (1-based) of `callback` from now on fails with `code`; with `sticky`, every
    // call from the nth on.
    void failAt(const std::string& callback, int nth, HostErr code = 1, bool sticky = false);
    // Counts one call of `callback` and returns the code it must fail with, or 0.
    HostErr enter(const std::string& callback);
    // How many calls of `callback` were counted.
    int calls(const std::string& callback) const;
    void reset();

private:
    struct Fault {
        int at;
        HostErr code;
        bool sticky;
    };
    mutable std::mutex mutex_;
    std::map<std::string, int> calls_;
    std::map<std::string, Fault> faults_;
};

} // namespace refhost
