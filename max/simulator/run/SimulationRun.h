#pragma once

#include <cstdint>
#include <mutex>

#include "platform/win/gui/WinTypes.h"
#include "solver/FluidSimW.h"

// What every simulator of the process shares about runs, and the panel
// side of one run. All of it is used on the host's thread.

// Set while a simulator of this process runs: one run at a time.
bool* SimulationRunningFlag();

// Serialises the copy of cache frames into a solver.
std::mutex& FrameTransferLock();

// The Simulation rollout's buttons.
namespace runbutton {
constexpr int kStart = 1035, kStop = 1036, kRestore = 1038, kPause = 1039, kLoadAndStart = 1220;
}

// Running: Stop and Pause offered; idle: Start, Restore and Load && Start.
// Either way the Start button reads "Start".
void ShowRunButtons(HWND panel, bool running);

// The worker's window: its hand-offs become messages posted to the panel,
// which the host's thread takes from its queue; its message boxes are the
// plug-in's, owned by the panel.
class PanelWindow : public CFluidSimW::Window {
public:
    explicit PanelWindow(HWND panel) : panel_(panel) {}
    void SendNotifyMessage(uint32_t message, uint64_t wParam, uint64_t lParam) override;
    void MessageBox(const char* text, const char* caption) override;
    HWND Panel() const { return panel_; }

private:
    HWND panel_;
};
