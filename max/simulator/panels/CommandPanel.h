#pragma once

#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/ParamMap2.h"

// The rollout procedures of the simulator's command panel. Each is made per
// rollout and frees itself when its map goes.

// The Simulation and Presets rollouts: the run's commands, the NUMA list and
// the preset buttons, and the worker's hand-offs 1025 and 1026.
class CSimulator::CommandPanel : public ParamMap2UserDlgProc {
public:
    static constexpr UINT kStepMessage = WM_USER + 1, kFrameMessage = WM_USER + 2;
    explicit CommandPanel(CSimulator* simulator) : simulator(simulator) {}
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }

    CSimulator* simulator;

private:
    void OnInitDialog(HWND window);
    void OnCommand(IParamMap2* map, HWND window, int control);
    void FillNumaList(HWND list);
    void ReadNumaSelection(HWND list);
    // Start (F = kNoRestoreFrame from the start frame) with an optional
    // cache file, after the setup's questions.
    void StartSequence(HWND window, int startFrame, const wchar_t* loadPath);
    bool ConvertLiquidChannel(HWND window);
    void WarnLiquidSources(HWND window);
    // Saves or loads the blocks checked in the Presets rollout; a load keeps
    // the scene's own values (grid, threads, interaction, paths).
    void DoPreset(bool save, IParamMap2* map);
};

// Input, Output, Resimulation and Preview: told apart by map id.
class CSimulator::ResPanel : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
};

class CSimulator::GridPanel : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
};

// The Interaction rollout: its force list, refreshed on opening, on the
// hidden-objects switch and after scene changes.
class CSimulator::InteractPanel : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
};

// The About dialog: the banner and the version.
class CSimulator::AboutPanel : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
};

// The simulator whose block the rollout shows, or null.
CSimulator* SimulatorOfMap(IParamMap2* map);

// The Interaction rollout's "Active Forces": the names of the scene's space
// warps that the simulator takes into account, in scene order.
void RefreshForceList(IParamMap2* map);
// Refreshes the list of every simulator whose Interaction rollout is open;
// a notification procedure, its arguments unused.
void RefreshForceLists(void* param, NotifyInfo* info);

// The cache-file dialog of the simulator's browse buttons. filters: 1 cache
// files, 2 Field3D, 4 OpenVDB (each importer only when loaded), 8 PRT. The
// buffer (at least 256 characters) is emptied first and receives the path;
// the initial folder is that of the expanded input (open) or output path.
// Non-zero when a file was chosen.
int BrowseCacheFile(CSimulator& simulator, bool open, wchar_t* buffer, int filters, HWND owner);
// The dialog's filter text: name and pattern pairs, each ended by a null,
// the list by a second null.
std::wstring CacheFileFilter(int filters, bool field3dLoaded, bool openvdbLoaded);
