// Opens the plug-in library and resolves its two entry points, as a host does.
#pragma once

#include <string>

#include "host/registration.h"

namespace refhost {

class PluginLibrary {
public:
    // Opens the library at `path`; check ok() and error() afterwards.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool ok() const { return effectMain_ != nullptr && dataEntry_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    EffectMainFn effectMain() const { return effectMain_; }
    PluginDataEntryFn dataEntry() const { return dataEntry_; }

private:
    std::string path_;
    std::string error_;
    void* module_ = nullptr;
    EffectMainFn effectMain_ = nullptr;
    PluginDataEntryFn dataEntry_ = nullptr;
};

// The plug-in built beside the program: `<directory of this executable>/<library name>`, else the
// installed one (`<directory of this executable>/../lib/zarnith/plug-ins/<library name>`), or the
// value of ZARNITH_PLUGIN when that is set.
std::string DefaultPluginPath();

// The platform's file name of the plug-in ("libzarnith.so", "zarnith.dll").
const char* PluginFileName();

} // namespace refhost
