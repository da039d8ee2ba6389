// Registration: the host learns the plug-in's effects through PluginDataEntryFunction.
#include <new>
#include <string>
#include <vector>

#include "host/host.h"
#include "zarnith/global_commands.h"

namespace zarnith {
namespace {

struct EffectRegistration {
    std::string nameKey;
    std::string matchName;
    std::string categoryKey;
    std::string entryPointName;
    int32_t infoValue;
    uint32_t globalOutFlags; // carried for reference; the host learns them at global setup
    uint32_t globalOutFlags2;
};

struct RegistrationList {
    std::string path;
    std::string secondText;
    std::vector<EffectRegistration> effects;
};

// Arguments 7 and 8 of the registration callback: the version of the effect interface.
constexpr int32_t InterfaceMajor = 13;
constexpr int32_t InterfaceMinor = 26;

RegistrationList BuildRegistrationList() {
    RegistrationList list;
    list.path = "Plug-Ins/Effects/Zarnith";
    list.secondText = "";
    // The fields are filled by position, and the first four are all strings, so two swapped texts
    // would still compile and reach the callback in the wrong places.
    list.effects.push_back(
        EffectRegistration{"$$$/QZ/Effect/Name/Zarnith=Zarnith", "VRKO ZARNITH",
                           "$$$/Pennox/FiltersAndEffects/Category/3DChannel=3D Channel",
                           "EffectMainExtra", 1, GlobalOutFlags, GlobalOutFlags2});
    return list;
}

HostErr Register(void* hostContext, RegistrationCallback callback) {
    // The list owns the texts whose c_str() pointers the callback receives; they are valid only
    // until this function returns, so it must outlive the loop.
    const RegistrationList list = BuildRegistrationList();
    HostErr err = ErrNone;
    for (const EffectRegistration& effect : list.effects) {
        // The first non-zero code ends the loop and is returned; effects registered before it are
        // not withdrawn.
        if (err != ErrNone) {
            break;
        }
        err = callback(hostContext, effect.nameKey.c_str(), effect.matchName.c_str(),
                       effect.categoryKey.c_str(), effect.entryPointName.c_str(),
                       RegistrationKindEffect, InterfaceMajor, InterfaceMinor, effect.infoValue);
    }
    return err;
}

} // namespace
} // namespace zarnith

extern "C" ZARNITH_EXPORT HostErr PluginDataEntryFunction(void* hostContext,
                                                          RegistrationCallback callback) {
    // Building the strings and the vector can throw, and no exception may cross the C interface
    // into the host, so each becomes an error code; running out of memory keeps a code of its own.
    try {
        return zarnith::Register(hostContext, callback);
    } catch (const std::bad_alloc&) {
        return ErrOutOfMemory;
    } catch (...) {
        return ErrCallbackFailed;
    }
}
