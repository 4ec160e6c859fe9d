#pragma once

#include "max/simulator/Simulator.h"
#include "max/simulator/panels/DGManager.h"

// The Rendering rollout's procedure, and the base of the procedures of the
// three rollouts of the floating render-curves dialog (OpenRendDlg): Fire,
// Smoke color and Smoke density, each binding its curve controls to the
// tables of the source channel chosen in its list.
class CSimulator::RendDlgProc : public DGManager {
public:
    explicit RendDlgProc(CSimulator& owner) : simulator(owner) {}
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetupBindings(IParamMap2*) override {}

protected:
    // The suffix index (0 t, 1 s, 2 v, 3 f) of a source channel, or -1 for
    // a source without curves.
    static int CurveSource(int channel);
    CSimulator& simulator;

private:
    void ResetCurves(IParamMap2* map);
    void PlaceLights(TimeValue t);
};
