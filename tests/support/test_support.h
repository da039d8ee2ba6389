// Shared fixtures: the built plug-in, loaded once per test binary, and a fresh reference host for
// every test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "refhost/host.h"
#include "refhost/plugin_library.h"

namespace zarnith_test {

// The plug-in built beside the test binary (or ZARNITH_PLUGIN).
refhost::PluginLibrary& Plugin();

// A host for one test: loaded plug-in, records wired, nothing sent yet.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    refhost::Host& host() { return *host_; }
    // Global setup and parameter setup, asserted to succeed.
    void StartEffect();
    // A fresh host with this fixture's whole setup, for a table of cases run in one test.
    void ResetHost() { SetUp(); }

    std::unique_ptr<refhost::Host> host_;
};

// Makes the host's getString answer `text` for `index` from now on, as a translation would; the
// other indices keep their texts. Lasts for the life of `host`.
void OverrideText(refhost::Host& host, int32_t index, std::string text);

// Byte-wise snapshot of a record, to prove that a command left it untouched.
template <typename T> std::string Bytes(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof(T));
}

} // namespace zarnith_test
