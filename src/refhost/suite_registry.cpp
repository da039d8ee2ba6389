/*
 * Hands out table pointers by exact name and version under one mutex, balancing acquisitions
 * against releases per name and version while keeping running totals per name alone.
 */
#include "refhost/suite_registry.h"

namespace refhost {

void SuiteRegistry::add(const std::string& name, int32_t version, const void* table) {
    std::lock_guard lock(mutex_);
    tables_[{name, version}] = table;
}

void SuiteRegistry::remove(const std::string& name, int32_t version) {
    std::lock_guard lock(mutex_);
    // The held count stays, so a suite acquired before its removal can still be released in
    // balance.
    tables_.erase({name, version});
}

const void* SuiteRegistry::acquire(const std::string& name, int32_t version) {
    std::lock_guard lock(mutex_);
    const auto it = tables_.find({name, version});
    if (it == tables_.end()) {
        // A miss leaves before the counters, so a failed acquire owes no release.
        return nullptr;
    }
    ++acquisitions_[name];
    ++held_[{name, version}];
    return it->second;
}

bool SuiteRegistry::release(const std::string& name, int32_t version) {
    std::lock_guard lock(mutex_);
    // Counted before the balance check, so releases() includes refused calls too.
    ++releases_[name];
    int& held = held_[{name, version}];
    if (held == 0) {
        ++unbalancedReleases_;
        return false;
    }
    --held;
    return true;
}

int SuiteRegistry::acquisitions(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = acquisitions_.find(name);
    return it == acquisitions_.end() ? 0 : it->second;
}

int SuiteRegistry::releases(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = releases_.find(name);
    return it == releases_.end() ? 0 : it->second;
}

int SuiteRegistry::outstanding() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [key, held] : held_) {
        total += held;
    }
    return total;
}

} // namespace refhost
