// The plug-in's two exported entry points and the registration callback.
#pragma once

#include <cstdint>

#include "effect_records.h"
#include "export.h"
#include "host_types.h"

// Kind of a registered entry: a video effect.
inline constexpr uint32_t RegistrationKindEffect = FourCC("eFKT");

extern "C" {

// Called by the plug-in once per effect it holds. The texts are valid only during the call.
typedef HostErr (*RegistrationCallback)(void* hostContext, const char* nameKey,
                                        const char* matchName, const char* categoryKey,
                                        const char* entryPointName, uint32_t kind,
                                        int32_t interfaceMajor, int32_t interfaceMinor,
                                        int32_t infoValue);

// Registration entry point.
typedef HostErr (*PluginDataEntryFn)(void* hostContext, RegistrationCallback callback);

// Command entry point: command, input, output, parameter array (indexed by parameter index), the
// output buffer of a command that has one, and the command's extra record.
typedef HostErr (*EffectMainFn)(uint32_t command, HostInput* in, HostOutput* out,
                                ParamRecord** params, EffectWorld* output, void* extra);

} // extern "C"

inline constexpr const char* EffectMainSymbol = "EffectMainExtra";
inline constexpr const char* PluginDataEntrySymbol = "PluginDataEntryFunction";
