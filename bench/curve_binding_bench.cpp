// The render dialog's binding after a parameter change: a point of the
// Fire diagram's table set elsewhere (a script, an undo), then the rollout's
// update showing the tables in its diagram and gradient. One thread.
#include <benchmark/benchmark.h>

#include "bench/LoadAverage.h"
#include "max/framework/ClassDescriptors.h"
#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/DiagramControl.h"
#include "ui/framework/CurveControlClasses.h"
#include "ui/framework/WindowFramework.h"

namespace {

void BindingUpdateAfterAParameterChange(benchmark::State& state)
{
    Interface& core = *GetCOREInterface();
    core.SetQuietMode(1);
    RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    WindowFramework::RegisterCurveControls(GetModuleHandleOfPlugin());
    auto* simulator = new CSimulator(false);
    BindNewSimulatorNode(core.CreateObjectNode(simulator, L"Sim01"));
    simulator->BeginEditParams(&core, 0, nullptr);
    simulator->OpenRendDlg();
    IParamMap2* fire = simulator->rollouts[CSimulator::kSlotFire];
    if (!fire) {
        state.SkipWithError("the Fire rollout did not open");
        return;
    }
    IParamBlock2& rend = *simulator->RendPB();
    const int last = rend.Count(rendpb::epower_t) - 2;
    const Point3 key = rend.GetPoint3(rendpb::epower_t, 0, last);
    int k = 0;
    for (auto _ : state) {
        rend.SetValue(rendpb::epower_t, 0, Point3(key.x, key.y * (1.0f + 0.01f * float(k++ % 7)), 0.0f), last);
        fire->Invalidate();
    }
    // The update showed the last value set, or nothing was measured.
    auto* diagram = dynamic_cast<CDiagramControl*>(WindowFramework::FromHandle(GetDlgItem(fire->GetHWnd(), 1061)));
    if (!diagram || diagram->GetPoint(last).y != rend.GetPoint3(rendpb::epower_t, 0, last).y)
        state.SkipWithError("the diagram does not show the table");
    state.counters["load"] = LoadAverage();
    simulator->EndEditParams(&core, 0, nullptr);
    core.ResetScene();
}
BENCHMARK(BindingUpdateAfterAParameterChange)->Unit(benchmark::kMicrosecond);

}  // namespace
