/*
 * Saves and loads the root node and the simulators' effect through the object serializer, as one
 * binary file. ExportScene and ImportScene must handle the two objects in the same order, since
 * loading reads them back one after the other. A file that cannot be opened is logged, and a
 * cancelled dialog ends the import quietly.
 */
#include "max/simulator/scene/SceneExchange.h"

#include <cstdio>

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "max/framework/ObjectSerializer.h"
#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/FileDialog.h"

namespace {

constexpr const char* kExportExtension = ".xport";

// The file the user picks, or empty for a cancel.
std::string PickImportFile()
{
    // A name and pattern pair ended by two zeros; the second is the literal's own terminator.
    static const wchar_t kFilter[] = L"*.xport\0*.xport\0";
    wchar_t name[256] = {};
    OPENFILENAMEW request;
    request.lpstrFilter = kFilter;
    request.lpstrFile = name;
    request.nMaxFile = 255;
    request.lpstrDefExt = L"xport";
    return GetOpenFileNameW(&request) ? WideToUtf8(name) : std::string();
}

}  // namespace

void ExportScene()
{
    Interface& core = *GetCOREInterface();
    if (core.GetCurFilePath().empty()) {
        LogPrintf("Kindralis: the scene was never saved, so it has no place for its export\n");
        return;
    }
    const std::string path = core.GetCurFilePath() + kExportExtension;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        LogPrintf("Kindralis: cannot write the export %s\n", path.c_str());
        return;
    }
    CBaseComponent::ObjSave save;
    save.Init(file, nullptr);
    save.SaveObject(core.GetRootNode(), true);
    save.SaveObject(CSimulator::Atmos::FindOrCreate(true), true);
    // The file is closed once on each path: fclose runs here only after a sound save, and its own
    // failure, such as a full disk at the last flush, also fails the export.
    if (!save.Failed() && std::fclose(file) == 0)
        return;
    if (save.Failed())
        std::fclose(file);
    std::remove(path.c_str());
    LogPrintf("Kindralis: the export %s could not be written whole and was removed\n", path.c_str());
}

void ImportScene()
{
    Interface& core = *GetCOREInterface();
    const std::string path = PickImportFile();
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!path.empty() && !file)
        LogPrintf("Kindralis: cannot read the import %s\n", path.c_str());
    if (file) {
        CBaseComponent::ObjLoad load;
        load.Init(file, nullptr);
        load.LoadObject(core.GetRootNode());
        load.LoadObject(CSimulator::Atmos::FindOrCreate(true));
        // Runs after both loads, so that references between the two objects can be resolved.
        load.ResolveBackpatches();
        std::fclose(file);
    }
}
