// Registration as a host performs it: calls the plug-in's PluginDataEntryFunction and collects the
// effects it announces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/registration.h"

namespace refhost {

struct RegisteredEffect {
    std::string nameKey;
    std::string matchName;
    std::string categoryKey;
    std::string entryPointName;
    uint32_t kind = 0;
    int32_t interfaceMajor = 0;
    int32_t interfaceMinor = 0;
    int32_t infoValue = 0;
};

struct RegistrationResult {
    HostErr result = 0;
    std::vector<RegisteredEffect> effects;
};

RegistrationResult RegisterPlugin(PluginDataEntryFn entry);

// The display text of a "key=default" text: what follows the first "=".
std::string DisplayText(const std::string& keyed);

} // namespace refhost
