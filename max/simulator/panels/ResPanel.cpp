// The Input, Output, Resimulation and Preview rollouts: their browse, help
// and clear buttons, and the playback controls of the Input rollout.
#include <string>

#include "foundation/Utf.h"
#include "foundation/cache/KindralEnum.h"
#include "max/framework/Messages.h"
#include "max/simulator/panels/CommandPanel.h"
#include "max/simulator/panels/HelpPages.h"
#include "max/simulator/panels/PreviewButtons.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/run/StripFrameNumber.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/Dialog.h"

namespace {

// The dialogs share control ids: kBrowse and kHelp are answered for several rollouts. An id
// therefore means something only together with the map it came from, which DlgProc checks first.
enum Control : int {
    kBrowse = 1108,
    kHelp = 1131,
    kClear = 1148,
    kResimInput = 1219,
    kResimOutput = 1109,
    kClearResim = 1220,
    kSelfIlluminate = 1228,
    kSaveImages = 1226,
};
// Bits that are or-ed together and passed through PickCachePath to CacheFileFilter, which tests
// the same values as plain numbers; the two must change together.
enum Filter : int { kCacheFiles = 1, kField3D = 2, kOpenVDB = 4 };
constexpr const char* kClearQuestion = "All cache files will be deleted!\nAre you sure?";
constexpr const char* kClearResimQuestion = "The resimulation cache files will be deleted!\nAre you sure?";
constexpr const char* kCacheExtension = "ylk";

// After a Yes, every frame file of the output sequence (or the
// resimulation's) goes; other files of the prefix stay.
void ClearOutput(CSimulator& simulator, HWND window, bool resim)
{
    if (ShowMessage(window, resim ? kClearResimQuestion : kClearQuestion, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // The first argument picks input or output, so with false this is the path the simulation
    // writes to, never the one it loads from.
    const std::string prefix = simulator.GetNodeExtender().GetCachePath(false, resim);
    KindralEnum::EraseFiles erase;
    erase.Scan(prefix.c_str(), kCacheExtension);
}

void OnInput(CSimulator& simulator, HWND window, int control)
{
    if (control == kBrowse)
        simulator.PickCachePath(true, false, kCacheFiles | kField3D | kOpenVDB);
    else if (control == kHelp)
        OpenHelpPage(window, "Input");
}

void OnOutput(CSimulator& simulator, HWND window, int control)
{
    if (control == kBrowse)
        simulator.PickCachePath(false, false, kCacheFiles);
    else if (control == kHelp)
        OpenHelpPage(window, "Output");
    else if (control == kClear)
        ClearOutput(simulator, window, false);
}

void OnResimulation(CSimulator& simulator, HWND window, int control)
{
    // Both buttons share one call, as the comparison supplies the input flag: kResimInput gives
    // true and an open dialog, kResimOutput gives false and a save dialog.
    if (control == kResimInput || control == kResimOutput)
        simulator.PickCachePath(control == kResimInput, true, kCacheFiles);
    else if (control == kHelp)
        OpenHelpPage(window, "Resimulation");
    else if (control == kClearResim)
        ClearOutput(simulator, window, true);
}

void OnPreview(CSimulator& simulator, HWND window, int control)
{
    if (control == kSelfIlluminate)
        SelfIlluminateGpuPreview(simulator, window);
    else if (control == kSaveImages)
        SaveGpuPreviewFrames(simulator, window);
}

}  // namespace

// Serves four rollouts with one stateless procedure: the simulator is found anew from the map for
// each message, and the map's id then picks the handler. It returns 0 on every path.
intptr_t CSimulator::ResPanel::DlgProc(TimeValue, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM)
{
    CSimulator* simulator = SimulatorOfMap(map);
    if (simulator == nullptr)
        return 0;
    // This has to come before the WM_COMMAND test, which returns for every other message. Only the
    // Input rollout has the playback controls.
    if (message == WM_INITDIALOG && map->GetMapID() == kMapInput)
        EnablePlaybackControls(map);
    if (message != WM_COMMAND)
        return 0;
    const int control = LOWORD(wParam);
    switch (map->GetMapID()) {
    case kMapInput: OnInput(*simulator, window, control); break;
    case kMapOutput: OnOutput(*simulator, window, control); break;
    case kMapResimulation: OnResimulation(*simulator, window, control); break;
    case kMapPreview: OnPreview(*simulator, window, control); break;
    default: break;
    }
    return 0;
}

// Lets the user pick a cache file and stores its sequence prefix in the parameter that input and
// resim select. When the dialog yields no file it returns false, and neither parameter nor rollout
// is touched.
bool CSimulator::PickCachePath(bool input, bool resim, int filters)
{
    // BrowseCacheFile tells the dialog it may write 255 characters, so this buffer must not become
    // shorter than that.
    wchar_t picked[256];
    if (!BrowseCacheFile(*this, input, picked, filters, GetCOREInterface()->GetMAXHWnd()))
        return false;
    // The user picks the file of one frame, but the parameter names the whole sequence, so the
    // frame number is taken off. StripFrameNumber works on UTF-8, hence the conversion there and
    // back.
    const std::wstring prefix = Utf8ToWide(StripFrameNumber(WideToUtf8(picked)));
    // Only the plain input path lives in the render block; the other three are simulation
    // parameters. For example input with resim gives SimPB and resim_inpath, input alone gives
    // RendPB and rendinput. Block and id must be chosen by matching conditions, since an id has
    // meaning only within its own block.
    IParamBlock2* block = resim || !input ? SimPB() : RendPB();
    const ParamID id = resim   ? ParamID(input ? simpb::resim_inpath : simpb::resim_outpath)
                       : input ? ParamID(rendpb::rendinput)
                               : ParamID(simpb::simoutput);
    if (block)
        block->SetValue(id, 0, prefix);
    // The slot follows the same cases as the parameter. Its map is null while the rollout is
    // closed, and then there is nothing to redraw.
    const int slot = resim ? kSlotResimulation : input ? kSlotInput : kSlotOutput;
    if (rollouts[slot])
        rollouts[slot]->Invalidate();
    return true;
}

// Greys out the controls that the current animmode does not use. Mode 1 leaves only t2f enabled,
// mode 2 enables loopjnt and the four speed and range controls, and mode 0 just those four.
void CSimulator::EnablePlaybackControls(IParamMap2* map)
{
    CSimulator* simulator = SimulatorOfMap(map);
    IParamBlock2* rend = simulator ? simulator->RendPB() : nullptr;
    if (rend == nullptr)
        return;
    const int mode = rend->GetInt(rendpb::animmode, 0);
    for (ParamID id : {rendpb::play_speed, rendpb::inpoffset, rendpb::playat, rendpb::inplength})
        map->Enable(id, mode != 1);
    map->Enable(rendpb::t2f, mode == 1);
    map->Enable(rendpb::loopjnt, mode == 2);
}
