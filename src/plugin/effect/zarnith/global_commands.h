// The commands that bracket a session (global setup and setdown) and the about text.
#pragma once

#include "host/host.h"

namespace zarnith {

// Packed version: 1.5, build 3, stage 1 (major << 19 | minor << 15 | build << 9 | stage).
inline constexpr uint32_t VersionMajor = 1;
inline constexpr uint32_t VersionMinor = 5;
inline constexpr uint32_t PackedVersion =
    (VersionMajor << 19) | (VersionMinor << 15) | (3u << 9) | 1u;
static_assert(PackedVersion == 689665);

// Behaviour flags, set at global setup and carried in the registration record.
inline constexpr uint32_t GlobalOutFlags = 0x2008040;
inline constexpr uint32_t GlobalOutFlags2 = 0x8001440;

HostErr GlobalSetup(HostInput* in, HostOutput* out);
HostErr GlobalSetdown(HostInput* in, HostOutput* out);
HostErr About(const HostInput* in, HostOutput* out);

} // namespace zarnith
