// Where a run stands in scene time, and what the Simulation rollout shows of it.
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/Utf.h"
#include "max/framework/SceneHelpers.h"
#include "max/simulator/panels/SimulatorInfo.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationStep.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "solver/FluidSimW.h"

namespace {

constexpr UINT kSetBarPosition = 1026;

void SetText(HWND panel, int id, const char* text)
{
    SetWindowTextW(GetDlgItem(panel, id), Utf8ToWide(text).c_str());
}

void SetDuration(HWND panel, int id, double seconds)
{
    char text[64];
    FormatDuration(text, sizeof text, float(seconds));
    SetText(panel, id, text);
}

}  // namespace

// The scene time the solver has reached, between output frames. Without a worker or a frame
// duration it is the last frame's time.
TimeValue GetSolverSceneTime(CSimulator::NodeExtender& extender)
{
    const TimeValue frameTime = extender.Sim().frameTime;
    if (!extender.worker)
        return frameTime;
    const IFluidCore& solver = *extender.worker->solver;
    const double duration = solver.params.frameDuration;
    if (duration == 0.0)
        return frameTime;
    // The last frame ended one duration before nextFrameTime. With duration 0.04, next frame at
    // 1.0 and time 0.99 this is 0.75, or 120 of 160 ticks.
    const double into = (solver.state.time - solver.state.nextFrameTime + duration) / duration;
    return frameTime + TimeValue(std::round(GetCOREInterface()->GetTicksPerFrame() * into));
}

// Moves the clock on by one frame and tells whether more follow. The frame that lands on the
// range's end is still to be handled, though the answer is already false: at 160 ticks with an end
// of 1600, 1440 becomes 1600 and returns false.
bool AdvanceFrameTime(CSimulator::NodeExtender& extender)
{
    Interval range;
    extender.GetSimulator().GetSimulationRange(&range);
    TimeValue& frameTime = extender.Sim().frameTime;
    // A clock further back than one frame before the range jumps straight to its start.
    frameTime = std::max(frameTime + GetCOREInterface()->GetTicksPerFrame(), range.Start());
    return frameTime < range.End();
}

HWND RunPanel(CSimulator::NodeExtender& extender)
{
    const CSimulator::NodeExtender::SimData& sim = extender.Sim();
    return sim.panelWindow ? sim.panelWindow->Panel() : nullptr;
}

// Refreshes the rollout's times, speed and bars; does nothing without a worker or a panel.
void UpdateProgress(CSimulator::NodeExtender& extender, TimeValue time)
{
    const HWND panel = RunPanel(extender);
    if (!extender.worker || !panel)
        return;
    Interval range;
    extender.GetSimulator().GetSimulationRange(&range);
    const int tpf = GetCOREInterface()->GetTicksPerFrame();
    const CSimulator::NodeExtender::SimData& sim = extender.Sim();
    const SolverState& state = extender.worker->solver->state;
    const double elapsed = state.phaseTotalSum;
    // One fraction feeds both the time left and the total bar, so the two agree.
    const double done = RunProgress::Fraction(time, sim.runStartTime, range.End());
    SetDuration(panel, 1006, elapsed);
    SetText(panel, 1009, RunProgress::TimeLeftText(done, elapsed).c_str());
    SetDuration(panel, 1007, state.lastFrameDuration);
    char speed[32];
    // Cells per second in millions: 2500000 shows as "2.50M C/s".
    std::snprintf(speed, sizeof speed, "%.2fM C/s", state.speed / 1e6);
    SetText(panel, 1008, speed);
    // This bar shows the way through the current frame, the next one the way through the run.
    SendMessageW(GetDlgItem(panel, 1167), kSetBarPosition,
                 RunProgress::FramePercent(time, sim.frameTime, range.Start(), tpf), 0);
    SendMessageW(GetDlgItem(panel, 1168), kSetBarPosition, RunProgress::TotalPercent(done), 0);
    extender.GetSimulator().UpdateInfo();
}

// True for exactly one selected node whose base object is a simulator; looking at the base object
// lets one with modifiers on it count.
bool IsSimulatorSelected()
{
    Interface* core = GetCOREInterface();
    if (core->GetSelNodeCount() != 1)
        return false;
    Object* object = core->GetSelNode(0)->GetObjectRef();
    return object && object->FindBaseObject()->ClassID() == CSimulator::kClassID;
}
