#include "foundation/cache/ImporterLibraries.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/ChildImport.h"
#include "foundation/cache/FrameImportData.h"

namespace {

constexpr const char* kInitializeName = "Initialize";

// One importer library and its two entries; the entries are set only while
// the module is loaded and both of them resolved.
struct Importer {
    const char* fileName;
    const char* importName;
    const char* reportName;  // the name its own reports go by
    void* module = nullptr;
    ImporterInitializeEntry initialize = nullptr;
    ImportFrameEntry import = nullptr;

    void Unload()
    {
        if (module != nullptr)
            dlclose(module);  // a failure leaves nothing to undo
        module = nullptr;
        initialize = nullptr;
        import = nullptr;
    }
};

// The process-wide state. Imports hold the lock shared while they call into
// a library, so a library is never unloaded under a running import. The
// libraries are unloaded when the state is destroyed at exit.
struct Registry {
    ~Registry()
    {
        std::unique_lock guard(lock);
        field3d.Unload();
        openvdb.Unload();
    }

    std::shared_mutex lock;
    Importer field3d{"libfield3dio_kvq.so", "ImportFrameF3D", "field3dio_kvq"};
    Importer openvdb{"libopenvdbio_kvq.so", "ImportFrameVDB", "openvdbio_kvq"};
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

Importer* ImporterOf(Registry& registry, int format)
{
    if (format == ImporterLibrary::kField3D)
        return &registry.field3d;
    if (format == ImporterLibrary::kOpenVDB)
        return &registry.openvdb;
    return nullptr;
}

// The folder of the module this code was linked into, with its trailing
// '/'; empty when it cannot be told. The main program's own entry carries
// no name, so its file comes from the kernel.
std::string ModuleFolder()
{
    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&ModuleFolder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return "";
    std::string name = map->l_name != nullptr ? map->l_name : "";
    if (name.empty())
        name = "/proc/self/exe";
    char resolved[PATH_MAX];
    if (name[0] != '/' || name == "/proc/self/exe") {
        if (realpath(name.c_str(), resolved) == nullptr)
            return "";
        name = resolved;
    }
    return name.substr(0, name.rfind('/') + 1);
}

// The address of the module's own entry of that name; null when only a
// library it depends on has one.
void* ResolveOwnEntry(void* module, const char* name)
{
    void* entry = dlsym(module, name);
    link_map* own = nullptr;
    link_map* holder = nullptr;
    Dl_info info;
    if (entry == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(entry, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return holder == own ? entry : nullptr;
}

bool Initialized(ImporterInitializeEntry initialize, const std::string& path)
{
    int32_t ready = 0;
    try {
        ready = initialize();
    } catch (...) {
        LogPrintf("LoadImporterLibraries: \"%s\" of %s threw\n", kInitializeName, path.c_str());
        return false;
    }
    if (ready == 0)
        LogPrintf("LoadImporterLibraries: %s is not ready\n", path.c_str());
    return ready != 0;
}

// Loads one library from folder unless it is loaded already. A library
// lacking an entry is unloaded again; one whose "Initialize" fails stays.
bool Load(Importer& importer, const std::string& folder)
{
    if (importer.module != nullptr)
        return true;
    std::string path = folder + importer.fileName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        LogPrintf("LoadImporterLibraries: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    void* initialize = ResolveOwnEntry(module, kInitializeName);
    void* import = ResolveOwnEntry(module, importer.importName);
    if (initialize == nullptr || import == nullptr) {
        LogPrintf("LoadImporterLibraries: %s lacks \"%s\"\n", path.c_str(),
                  initialize == nullptr ? kInitializeName : importer.importName);
        dlclose(module);
        return false;
    }
    importer.module = module;
    importer.initialize = reinterpret_cast<ImporterInitializeEntry>(initialize);
    importer.import = reinterpret_cast<ImportFrameEntry>(import);
    return Initialized(importer.initialize, path);
}

}  // namespace

bool LoadImporterLibraries(int flags)
{
    std::string folder = ModuleFolder();
    if (folder.empty())
        LogPrintf("LoadImporterLibraries: the folder of this module is unknown\n");
    return LoadImporterLibraries(flags, folder.c_str());
}

bool LoadImporterLibraries(int flags, const char* folder)
{
    bool result = folder != nullptr && folder[0] == '/';
    if (!result && folder != nullptr && folder[0] != '\0')
        LogPrintf("LoadImporterLibraries: %s is not an absolute folder\n", folder);
    if (result) {
        std::string dir = folder;
        if (dir.back() != '/')
            dir += '/';
        Registry& registry = TheRegistry();
        std::unique_lock guard(registry.lock);
        if ((flags & ImporterLibrary::kField3D) != 0)
            result = Load(registry.field3d, dir);
        if ((flags & ImporterLibrary::kOpenVDB) != 0)
            result = Load(registry.openvdb, dir) && result;
    }
    if (!result)
        LogPrintf("Kindralis: Cannot load all 3rd party volume libraries!\n%s", MissingImporters(flags).c_str());
    return result;
}

std::string MissingImporters(int flags)
{
    struct Format {
        int flag;
        bool (*loaded)();
        const char* text;
    };
    const Format formats[] = {
        {ImporterLibrary::kField3D, IsField3DImporterLoaded,
         "Kindralis: no Field3D importer (libfield3dio_kvq.so): Field3D (.f3d) frames cannot be read; the other "
         "formats are not affected\n"},
        {ImporterLibrary::kOpenVDB, IsOpenVDBImporterLoaded,
         "Kindralis: no OpenVDB importer (libopenvdbio_kvq.so): OpenVDB (.vdb) frames cannot be read; the other "
         "formats are not affected\n"},
    };
    std::string text;
    for (const Format& format : formats)
        if ((flags & format.flag) != 0 && !format.loaded())
            text += format.text;
    return text;
}

void UnloadImporterLibraries()
{
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    registry.field3d.Unload();
    registry.openvdb.Unload();
}

bool IsField3DImporterLoaded()
{
    Registry& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    return registry.field3d.import != nullptr;
}

bool IsOpenVDBImporterLoaded()
{
    Registry& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    return registry.openvdb.import != nullptr;
}

int ImportWithLibrary(int format, const char* path, FrameImportData& data)
{
    Registry& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    Importer* importer = ImporterOf(registry, format);
    if (importer == nullptr || importer->import == nullptr)
        return 0;
    return ImportInChildProcess(importer->import, importer->reportName, path, data);
}
