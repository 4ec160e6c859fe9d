/*
 * Ends a run through two methods that call each other: one tears down the worker, the other clears
 * the running flags and resets the panel. A null worker or a cleared kFlagSimulating shows that a
 * half is already done, which stops the recursion. When StopSim is entered first, the nested
 * StopSim call does the panel work and the outer one then finds the flag cleared and returns.
 */
#include "foundation/Log.h"
#include "max/framework/Messages.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/panels/SimulatorInfo.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationRun.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptPrologue.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/win/dialogs/MessageBox.h"
#include "solver/FluidSimW.h"

void CSimulator::NodeExtender::OnSimulationEnd()
{
    if (!worker)
        return;
    if (node)
        LogPrintf("StopSim %ls\n", node->GetName());
    worker->Stop();
    SimData& sim = Sim();
    HWND panel = sim.panelWindow ? sim.panelWindow->Panel() : nullptr;
    if (worker->solver && worker->solver->modeFlags.Test(ModeFlag::kLogNotice))
        ShowMessage(panel, LogNoticeText().c_str(), MB_OK | MB_ICONWARNING);
    delete worker;
    // Must be null before StopSim below, whose call back into this method would otherwise stop and
    // delete the worker again.
    worker = nullptr;
    sim.solver = nullptr;
    sim.outputLock.reset();
    owner_.StopSim();
    if (!node || !owner_.SimPB()->GetInt(simpb::use_script, 0))
        return;
    ExecuteMAXScriptScript(BeginScriptPrologue(node->GetName()).c_str());
    RunScriptCallback(*this, L"OnSimulationEnd()", false);
}

void CSimulator::StopSim()
{
    if (!(flags & kFlagSimulating))
        return;
    extender_->OnSimulationEnd();
    if (!(flags & kFlagSimulating))
        return;
    flags &= ~kFlagSimulating;
    *SimulationRunningFlag() = false;
    // The run's panel is the rollout's window; it stays known to the end.
    NodeExtender::SimData& sim = extender_->Sim();
    IParamMap2* map = CommandPanelMap();
    // Read before panelWindow is reset, since the handle may have to come from that object.
    HWND panel = map ? map->GetHWnd() : sim.panelWindow ? sim.panelWindow->Panel() : nullptr;
    sim.panelWindow.reset();
    if (panel)
        ShowRunButtons(panel, false);
    if (map && !(flags & kFlagRolloutsOpen)) {
        DestroyCPParamMap2(map);
        SetCommandPanelMap(nullptr);
    }
}
