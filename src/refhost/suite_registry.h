// The suites a host offers, by name and version, with acquisitions counted against releases.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "host/host_types.h"

namespace refhost {

class SuiteRegistry {
public:
    void add(const std::string& name, int32_t version, const void* table);
    void remove(const std::string& name, int32_t version);
    // The table, or null when none is registered under that name and version.
    const void* acquire(const std::string& name, int32_t version);
    // Returns false when there is no outstanding acquisition to release.
    bool release(const std::string& name, int32_t version);

    int acquisitions(const std::string& name) const;
    int releases(const std::string& name) const;
    // Acquisitions not yet released, over every suite.
    int outstanding() const;
    // Releases of a suite that was not held.
    int unbalancedReleases() const { return unbalancedReleases_; }

private:
    using Key = std::pair<std::string, int32_t>;
    mutable std::mutex mutex_;
    std::map<Key, const void*> tables_;
    std::map<std::string, int> acquisitions_;
    std::map<std::string, int> releases_;
    std::map<Key, int> held_;
    int unbalancedReleases_ = 0;
};

} // namespace refhost
