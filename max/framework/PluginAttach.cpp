/*
 * Sets the plug-in up inside the host in a fixed order. AttachPlugin stores the module handle and
 * registers the window resources, then empties the log, and only after that runs the renderer
 * check and the system record, since both write to it. Scene notifications, the attach steps and
 * the importer libraries follow. The host's core interface must exist by then, because the
 * documents folder comes from it.
 */
#include "max/framework/PluginAttach.h"

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/cache/ImporterLibraries.h"
#include "max/framework/AttachSteps.h"
#include "max/framework/Messages.h"
#include "max/framework/ModuleHandle.h"
#include "max/framework/SceneNotifications.h"
#include "max/resources/ParticleViewIcons.h"
#include "max/resources/RolloutLayouts.h"
#include "max/resources/WindowIcon.h"
#include "platform/glimra/sdk/GlimraRevision.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"
#include "ui/framework/CurveControlClasses.h"

namespace {

// Part of the log's file name as well as of its text, so a new value here also moves the log to a
// different file.
constexpr int kHostMajorVersion = 17;
constexpr int kBuildRevision = 24510;
constexpr uint32_t kRendererSdkMajor = 3;

// A folder that cannot be made leaves a path the log cannot open: the log
// then writes nothing, and nothing else depends on it.
void StartEmptyLog(const std::string& documents)
{
    if (documents.empty()) {
        SetLogFilePath("");
        return;
    }
    std::string path = LogFilePathUnder(documents);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // The temporary stream creates or empties the file and closes it at the end of the statement,
    // before the log gets the path.
    std::ofstream(path, std::ios::trunc);
    SetLogFilePath(path);
}

void CheckRenderer()
{
    uint32_t revision = GlimraUtils::getGlimraRevision();
    LogPrintf("Installed Glimra %x\n", revision);
    // The major version is the upper 16 bits: 0x00030002 gives 3. A mismatch only warns, and the
    // start goes on.
    if (!IsQuietMode() && (revision >> 16) != kRendererSdkMajor)
        MessageBoxA(nullptr, "Incompatible Glimra version!", "Kindralis", MB_ICONWARNING);
}

void LogSystem()
{
    utsname system{};
    if (uname(&system) == 0)
        LogPrintf("system: %s %s\n", system.sysname, system.release);
    LogPrintf("max ver: %d\ntarget renderer: %s\nplatform: %d\n", kHostMajorVersion, "Glimra 3.x", 64);
    LogPrintf("revision:%d\n", kBuildRevision);
}

}  // namespace

std::string LogFilePathUnder(const std::string& documents)
{
    return documents + "/Kindralis/kindral_maxver" + std::to_string(kHostMajorVersion) + ".log";
}

void AttachPlugin(HINSTANCE instance)
{
    SetModuleHandleOfPlugin(instance);
    RegisterRolloutLayouts(instance);
    RegisterWindowIcon(instance);
    RegisterParticleViewIcons(instance);
    WindowFramework::RegisterCurveControls(instance);
    StartEmptyLog(GetCOREInterface()->GetDocumentsFolder());
    CheckRenderer();
    LogSystem();
    RegisterSceneNotifications();
    RunAttachSteps(instance);
    LoadImporterLibraries(ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB);
}
