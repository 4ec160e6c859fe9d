/*
 * Keeps the state that all runs of the process share and passes a worker's notices on to the
 * panel. The running flag is handed out as a pointer that callers write through, and a
 * registration object lets the host read its current value.
 */
#include "max/simulator/run/SimulationRun.h"

#include "foundation/Log.h"
#include "max/framework/Messages.h"
#include "platform/maxsdk/sdk/SimulationHook.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

bool* SimulationRunningFlag()
{
    static bool running = false;
    return &running;
}

namespace {

// The host's wait asks the flag for as long as the plug-in is loaded.
const struct RunningQueryRegistration {
    RunningQueryRegistration()
    {
        SetSimulationRunningQuery([] { return *SimulationRunningFlag(); });
    }
    // Withdrawn at unload, as the host would otherwise call a lambda whose code is gone.
    ~RunningQueryRegistration() { SetSimulationRunningQuery(nullptr); }
} registration;

}  // namespace

std::mutex& FrameTransferLock()
{
    static std::mutex lock;
    return lock;
}

void ShowRunButtons(HWND panel, bool running)
{
    using namespace runbutton;
    for (int id : {kStart, kRestore, kLoadAndStart})
        EnableWindow(GetDlgItem(panel, id), !running);
    for (int id : {kStop, kPause})
        EnableWindow(GetDlgItem(panel, id), running);
    SetWindowTextW(GetDlgItem(panel, kStart), L"Start");
}

// Posting returns at once, so the calling thread does not wait for the panel to handle the
// message.
void PanelWindow::SendNotifyMessage(uint32_t message, uint64_t wParam, uint64_t lParam)
{
    // A lost hand-off leaves thread 0 waiting until the run is stopped.
    if (!PostMessageW(panel_, message, WPARAM(wParam), LPARAM(lParam)))
        LogPrintf("sim message %u lost: the panel window is gone\n", message);
}

// The caption argument is ignored.
void PanelWindow::MessageBox(const char* text, const char*)
{
    ShowMessage(panel_, text, MB_OK | MB_ICONERROR);
}
