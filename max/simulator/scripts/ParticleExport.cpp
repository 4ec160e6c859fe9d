/*
 * Exports one particle group as a sequence of PRT files. ExportParticles moves the scene time
 * frame by frame, loads the simulator's frame, finds the group by name, expands the file name and
 * lets ExportFrame create the folders and write the file. A failed file ends the run at once,
 * whereas channel errors gather in one array over all frames and are reported at the end, one
 * message per channel. The progress window is optional, and its helpers accept null.
 */
#include "max/simulator/scripts/ParticleExport.h"

#include <sys/stat.h>

#include <string>

#include "foundation/Utf.h"
#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/KindralFrameData.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/prt/PrtFormat.h"
#include "foundation/prt/WritePRT.h"
#include "max/framework/ProgressWindow.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SaveLoad.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr char kCaption[] = "Kindralis prt export";

void ShowError(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
}

// Whether the folder the file goes into is there (or the name has none).
bool FolderExists(const std::string& path)
{
    // A name without a slash, or with its only slash at the front, has no folder to check.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    struct stat info {};
    return stat(path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Moves the progress window on; true when the user cancelled.
bool Cancelled(KindralProgressWnd* progress, int done)
{
    // Without a window there is nothing to cancel, so the export runs on to its end or first
    // failure.
    if (!progress)
        return false;
    progress->SetProgress(done);
    progress->Update();
    return progress->GetAbort() != 0;
}

KindralProgressWnd* OpenProgress(int total)
{
    KindralProgressWnd* progress = GetCOREInterface()->GetQuietMode() ? nullptr : GetProgressWnd();
    if (!progress)
        return nullptr;
    // Clears a cancel left from an earlier use of the window, which would otherwise stop this run
    // at its first check.
    progress->SetAbort(0);
    SetWindowTextW(progress->Handle(), L"Exporting Particles");
    progress->SetTotal(total);
    progress->Begin();
    return progress;
}

// One frame's file; false, with the message shown, when it failed.
bool ExportFrame(KindralFrameData& frame, IKindralisPrtGroup& group, const std::string& path,
                 const iArray<int>& channels, int* errors)
{
    // Whether the folders could be made is judged by looking for them afterwards, which also
    // accepts folders that were already there.
    CreatePathFolders(path.c_str());
    if (!FolderExists(path)) {
        ShowError("Invalid output filename!");
        return false;
    }
    // Positions leave the grid's cells for the simulator's object space.
    GlimraUtils::Transform toObject = frame.gridTransform;
    // The inverse is made on a copy, so the frame keeps its own transform. A transform without an
    // inverse is reported like a failed write.
    if (!toObject.MakeInverse() || !PrtIO::WritePRT(path.c_str(), &group, channels, toObject, errors)) {
        ShowError("The file " + path + " could not be written!");
        return false;
    }
    return true;
}

void ReportChannelErrors(const int* errors)
{
    // The array is indexed by channel id, so it needs kGroupSlots entries.
    for (int id = 0; id < ParticleChannel::kGroupSlots; ++id) {
        if (!errors[id])
            continue;
        char text[256];
        std::snprintf(text, sizeof text, "There were errors exporting the %s channel!",
                      PrtIO::MakeChannelDefinition(id).name);
        ShowError(text);
    }
}

}  // namespace

ExportMacros ExportMacrosOf(CSimulator::NodeExtender& extender)
{
    Interface& core = *GetCOREInterface();
    // A scene at "/work/shot.max" gives "/work/shot.max_Kindral2_frames": the suffix follows the
    // whole file name, extension included.
    const std::string scene = core.GetCurFilePath().empty() ? core.GetDir(APP_SCENE_DIR) : core.GetCurFilePath();
    INode* node = extender.GetNode();
    return {scene + "_Kindral2_frames", node ? WideToUtf8(node->GetName()) : std::string()};
}

bool GroupHasChannel(CSimulator::NodeExtender& extender, int group, int channel)
{
    KindralFrameData* frame = extender.player.current;
    IKindralisPrtGroup* found =
        frame && group >= 0 && group < frame->GetParticleGroupCount() ? frame->GetParticleGroup(group) : nullptr;
    return found && found->HasChannel(channel);
}

bool ExportParticles(CSimulator::NodeExtender& extender, const char* group, const char* fileTemplate, int first,
                     int last, const iArray<int>& channels)
{
    Interface& core = *GetCOREInterface();
    const int ticksPerFrame = Interface::GetTicksPerFrame();
    const ExportMacros macros = ExportMacrosOf(extender);
    // The total is one less than the number of frames, because progress counts from 0: frames 10
    // to 14 give a total of 4 and steps 0 to 4.
    KindralProgressWnd* progress = OpenProgress(last - first);
    int errors[ParticleChannel::kGroupSlots] = {};
    bool failed = false;
    // If first is greater than last, nothing is written and the result is true.
    for (int i = first; i <= last && !failed; ++i) {
        if (Cancelled(progress, i - first))
            break;
        // Scene time is in ticks: at 30 frames per second a frame has 160 ticks, so frame 12 is
        // set as 1920.
        core.SetTime(i * ticksPerFrame);
        // Shown for this very time: a frame left from an earlier time would
        // be written under this frame's name.
        extender.LoadFrame(i * ticksPerFrame);
        KindralFrameData* frame = extender.player.current;
        if (IKindralisPrtGroup* found = frame ? frame->FindParticleGroup(group) : nullptr) {
            const iString path = ExpandExportFileName(fileTemplate, macros, group, i, true);
            failed = !ExportFrame(*frame, *found, static_cast<const char*>(path), channels, errors);
        }
        // Checked again after the write, so that a cancel made meanwhile takes effect before the
        // scene time moves on.
        if (Cancelled(progress, i - first))
            break;
    }
    // Failure and cancel leave the loop by this way too, so the window is ended in each case.
    if (progress)
        progress->End();
    ReportChannelErrors(errors);
    // A cancelled run also returns true; only a file that could not be placed or written gives
    // false.
    return !failed;
}
