/*
 * Opens a plug-in library, looks up its entry points, attaches it and reads its description,
 * version and class descriptors. Load does all of this in a fixed order; later queries use the
 * stored results, except ClassAt, which calls into the library again.
 */
#include "platform/maxsdk/host/PluginLoader.h"

#include <dlfcn.h>

#include "platform/maxsdk/sdk/Interface.h"

namespace {

constexpr DWORD kProcessAttach = 1;

struct Exports {
    BOOL (*dllMain)(HINSTANCE, DWORD, void*);
    const wchar_t* (*description)();
    int (*numberClasses)();
    ClassDesc* (*classDesc)(int);
    unsigned long (*version)();
};

template <class F>
bool Resolve(void* handle, const char* name, F& out, std::string& error)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out)
        error = std::string("lacks the export ") + name;
    return out != nullptr;
}

bool ResolveAll(void* handle, Exports& e, std::string& error)
{
    // Stops at the first missing export, so error names that one.
    return Resolve(handle, "DllMain", e.dllMain, error) && Resolve(handle, "LibDescription", e.description, error) &&
           Resolve(handle, "LibNumberClasses", e.numberClasses, error) &&
           Resolve(handle, "LibClassDesc", e.classDesc, error) && Resolve(handle, "LibVersion", e.version, error);
}

}  // namespace

LoadedPlugin LoadedPlugin::Load(const std::string& path, std::string& error)
{
    LoadedPlugin plugin;
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // lets several plug-ins export the same names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = path + ": cannot load: " + (reason ? reason : "unknown reason");
        return plugin;
    }
    Exports exports{};
    if (!ResolveAll(handle, exports, error)) {
        error = path + ": " + error;
        dlclose(handle);
        return plugin;
    }
    // Attach runs once the loader is done with the library.
    exports.dllMain(handle, kProcessAttach, nullptr);
    plugin.handle_ = handle;
    plugin.classDesc_ = exports.classDesc;
    const wchar_t* description = exports.description();
    plugin.description_ = description ? description : L"";
    plugin.version_ = exports.version();
    // Null descriptors are left out, so positions can shift: if descriptor 1 of 3 is null,
    // Classes()[1] is descriptor 2.
    for (int i = 0, n = exports.numberClasses(); i < n; ++i)
        if (ClassDesc* desc = exports.classDesc(i))
            plugin.classes_.push_back(desc);
    return plugin;
}

ClassDesc* LoadedPlugin::ClassAt(int i) const { return classDesc_ ? classDesc_(i) : nullptr; }

void LoadedPlugin::Register(ClassDirectory& directory) const
{
    for (ClassDesc* desc : classes_)
        directory.AddClass(desc);
}
