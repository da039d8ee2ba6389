#include "refhost/plugin_library.h"

#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace refhost {
namespace {

// Copies the bits of the address because a data pointer and a function pointer are different kinds
// of type; the assertion guarantees that the sizes agree.
template <typename Fn> Fn ToFunction(void* symbol) {
    Fn fn;
    static_assert(sizeof(fn) == sizeof(symbol));
    __builtin_memcpy(&fn, &symbol, sizeof(fn));
    return fn;
}

// An empty path means the directory could not be found; DefaultPluginPath then yields the bare
// file name.
std::filesystem::path ExecutableDirectory() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    // A result equal to the buffer's size means the path was cut short, so it counts as a failure
    // like 0.
    if (n == 0 || n >= std::size(buffer)) {
        return {};
    }
    return std::filesystem::path(buffer).parent_path();
#else
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
#endif
}

} // namespace

#if defined(_WIN32)

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // An absolute path: a bare or relative name makes the loader search, and it may find another
    // file of the same name first.
    std::error_code ec;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::u8path(path), ec);
    if (ec) {
        error_ = "cannot resolve the plug-in path " + path;
        return;
    }
    // With this flag and an absolute path, the loader looks for the library's own dependencies
    // beside the library instead of beside the program.
    HMODULE module =
        LoadLibraryExW(absolute.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    // Stored before the entry points are looked up, so the destructor frees the module even when
    // one of them is absent.
    module_ = module;
    effectMain_ =
        ToFunction<EffectMainFn>(reinterpret_cast<void*>(GetProcAddress(module, EffectMainSymbol)));
    dataEntry_ = ToFunction<PluginDataEntryFn>(
        reinterpret_cast<void*>(GetProcAddress(module, PluginDataEntrySymbol)));
    if (!ok()) {
        error_ = path + " does not export " + EffectMainSymbol + " and " + PluginDataEntrySymbol;
    }
}

PluginLibrary::~PluginLibrary() {
    if (module_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module_));
    }
}

const char* PluginFileName() {
    return "zarnith.dll";
}

#else

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // dlopen searches the library path for a name without a slash; make it explicit.
    std::string target = path;
    if (target.find('/') == std::string::npos) {
        target = "./" + target;
    }
    // RTLD_NOW resolves all symbols here, so an unresolved one fails the load with a message and
    // not a later call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
    // afterwards.
    module_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char* why = dlerror();
        error_ = "cannot load " + path + ": " + (why ? why : "unknown error");
        return;
    }
    effectMain_ = ToFunction<EffectMainFn>(dlsym(module_, EffectMainSymbol));
    dataEntry_ = ToFunction<PluginDataEntryFn>(dlsym(module_, PluginDataEntrySymbol));
    if (!ok()) {
        error_ = path + " does not export " + EffectMainSymbol + " and " + PluginDataEntrySymbol;
    }
}

PluginLibrary::~PluginLibrary() {
    if (module_ != nullptr) {
        dlclose(module_);
    }
}

const char* PluginFileName() {
    return "libzarnith.so";
}

#endif

std::string DefaultPluginPath() {
    if (const char* fromEnv = std::getenv("ZARNITH_PLUGIN"); fromEnv != nullptr && *fromEnv) {
        return fromEnv;
    }
    // Beside the program in a build tree; in an installed one, in the plug-in's own folder (such
    // as bin/../lib/zarnith/plug-ins). Where neither is there, the path beside the program, which
    // the loader's error then names.
    const std::filesystem::path programDirectory = ExecutableDirectory();
    const std::filesystem::path beside = programDirectory / PluginFileName();
    const std::filesystem::path installed =
        (programDirectory / ZARNITH_PLUGIN_DIR_FROM_PROGRAM / PluginFileName()).lexically_normal();
    std::error_code ec;
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) {
        return installed.string();
    }
    return beside.string();
}

} // namespace refhost
