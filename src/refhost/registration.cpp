/*
 * Runs the plug-in's data entry with a collecting callback and turns each announcement into an
 * owned record.
 */
#include "refhost/registration.h"

namespace refhost {
namespace {

HostErr Collect(void* context, const char* nameKey, const char* matchName, const char* categoryKey,
                const char* entryPointName, uint32_t kind, int32_t major, int32_t minor,
                int32_t infoValue) {
    // This is the effects vector that RegisterPlugin passes as the context.
    auto* out = static_cast<std::vector<RegisteredEffect>*>(context);
    // A std::string must not be built from null, so a missing text becomes empty.
    auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
    out->push_back(RegisteredEffect{text(nameKey), text(matchName), text(categoryKey),
                                    text(entryPointName), kind, major, minor, infoValue});
    return 0;
}

} // namespace

RegistrationResult RegisterPlugin(PluginDataEntryFn entry) {
    RegistrationResult r;
    r.result = entry(&r.effects, Collect);
    return r;
}

std::string DisplayText(const std::string& keyed) {
    // Later "=" signs stay in the text: "k=a=b" gives "a=b".
    const auto eq = keyed.find('=');
    return eq == std::string::npos ? keyed : keyed.substr(eq + 1);
}

} // namespace refhost
