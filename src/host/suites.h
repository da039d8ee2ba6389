// The suite broker: the host's service of named, versioned tables of operations.
#pragma once

#include <cstdint>

#include "host_types.h"

extern "C" {

// Suites are looked up by name and version. The broker has no context argument: a host that runs
// several effect instances knows the caller from the thread it is serving.
struct SuiteBroker {
    // Fills *suite with the table of `name` at `version`, or leaves it as it was when the host has
    // no such suite. The effect judges success by the pointer, not by the returned code.
    HostErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    // Gives back one acquisition of `name` at `version`.
    HostErr (*ReleaseSuite)(const char* name, int32_t version);
};

} // extern "C"

static_assert(sizeof(SuiteBroker) == 2 * sizeof(void*));
