// The simulator's cell reads as a simulation callback runs them: a script of
// 1000 A_GetT calls at grid points of a running 32^3 solver, through the
// script host, so the figure is the host's parse and the call together.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/LoadAverage.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "solver/FluidSimW.h"

namespace {

constexpr int kCalls = 1000, kCells = 32;

struct RunningSimulator {
    RunningSimulator()
    {
        Interface& core = *GetCOREInterface();
        core.SetQuietMode(1);
        auto* simulator = new CSimulator(false);
        BindNewSimulatorNode(core.CreateObjectNode(simulator, L"Sim01"));
        extender = &simulator->GetNodeExtender();
        // A worker whose threads never start: the callbacks' solver.
        extender->worker = new CFluidSimW;
        extender->worker->solver->SetGridSize(kCells, kCells, kCells, 0x76);
        extender->Sim().solver = extender->worker->solver;
        script = L"A_SetSystem \"core\"\n";
        for (int i = 0; i < kCalls; ++i)
            script += L"x = A_GetT [" + std::to_wstring(i % kCells) + L".5,7.25," + std::to_wstring(i % 29) + L"]\n";
    }
    ~RunningSimulator()
    {
        delete extender->worker;
        extender->worker = nullptr;
        extender->Sim().solver = nullptr;
    }

    CSimulator::NodeExtender* extender = nullptr;
    std::wstring script;
};

void GetTInACallback(benchmark::State& state)
{
    RunningSimulator run;
    for (auto _ : state) {
        if (!RunScriptCallback(*run.extender, run.script.c_str(), true))
            state.SkipWithError("the script failed");
        // The host records every text it ran; a long run would only grow it.
        ScriptHost::Get().Clear();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["load"] = LoadAverage();
}
BENCHMARK(GetTInACallback)->Unit(benchmark::kMillisecond);

}  // namespace
