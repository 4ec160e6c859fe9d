#include <cstdio>

#include "foundation/cache/ImporterLibraries.h"
#include "standalone/library/LibDesc.h"

// The library's one export. The importer libraries are looked for beside
// this library file only; the loader takes its lock, so overlapping calls
// are safe, and an importer already loaded is not loaded again.
extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc()
{
    constexpr int kBoth = ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB;
    if (!LoadImporterLibraries(kBoth))
        std::printf("Kindralis: Cannot load all 3rd party volume libraries!\n%s", MissingImporters(kBoth).c_str());
    return &Kindral::TheLibDesc();
}
