// SetSolverParams in the host: "Sim PB" and the run state of the
// simulator's runtime part feed the one translation.
#include "max/simulator/params/SolverParams.h"

#include <cmath>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralEnum.h"
#include "max/framework/Messages.h"
#include "max/framework/ParamLog.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/params/SimPBReader.h"
#include "max/simulator/run/MemoryStatus.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationStep.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/dialogs/MessageBox.h"
#include "solver/FluidSimW.h"

namespace {

// The largest grid among the resimulation input's frames that hold
// velocity; 0 when it has none.
int64_t LargestInputCells(CSimulator::NodeExtender& extender)
{
    // An empty path gives 0, which the translation treats as no input and so keeps the limit from
    // the settings.
    const std::string prefix = extender.GetCachePath(true, true);
    if (prefix.empty())
        return 0;
    KindralEnum::CellsCountSearch search(prefix.c_str(), GridChannel::kVelocityBits);
    search.Scan(prefix.c_str(), "ylk");
    return search.largestCellCount;
}

}  // namespace

IFluidCore* RunningSolver(CSimulator::NodeExtender& extender)
{
    if (IFluidCore* solver = extender.Sim().solver)
        return solver;
    return extender.worker ? extender.worker->solver : nullptr;
}

void SetSolverParams(CSimulator::NodeExtender& extender, SolverParamsMoment moment)
{
    CSimulator& simulator = extender.GetSimulator();
    IFluidCore* solver = RunningSolver(extender);
    IParamBlock2* block = simulator.SimPB();
    if (!solver || !block) {
        // Logs the same line as the translation does, so the call shows in the log even when there
        // is no solver or block to work on.
        LogPrintf("SetSolverParams\n");
        return;
    }
    CSimulator::NodeExtender::SimData& sim = extender.Sim();
    SolverParamRun run;
    run.t = GetSolverSceneTime(extender);
    if (extender.node)
        SimulationRecorder().LogChanges(*block, run.t, extender.node->GetName());
    run.frameTime = sim.frameTime;
    run.masterScale = float(GetMasterScale(UNITS_METERS));
    // Ticks per second over ticks per frame: 4800 / 160 gives 30 frames per second.
    run.frameRate = float(TIME_TICKSPERSEC) / float(Interface::GetTicksPerFrame());
    // Without a node, the matrix stored with the run takes the place of the node's inverse
    // transform at this time.
    const Matrix3 worldToNode = extender.node ? Inverse(extender.node->GetNodeTM(run.t)) : sim.worldToSimulator;
    // Matrices here apply from left to right: world to node, then node to grid. The result and its
    // inverse are kept in the run's shared data as well as passed to the solver.
    sim.worldToGrid = worldToNode * sim.objectToGrid;
    sim.gridToWorld = Inverse(sim.worldToGrid);
    run.worldToGrid = ToTransform(sim.worldToGrid);
    run.gridToWorld = ToTransform(sim.gridToWorld);
    run.gridCellsZ = simulator.GetGridCellCount(2, 0);
    run.channelMask = GetSolverChannelMask(simulator);
    // The run record is rebuilt on every call, so what must last between steps is loaded here and
    // written back after the translation. Without that, a step would lose the finer resolution and
    // compare the walls with zeros.
    run.resolutionScale = extender.resolutionScale;
    std::copy(sim.previousWalls, sim.previousWalls + 3, run.previousWalls);
    // These callbacks capture by reference and live in a local record, so they must not be used
    // after this function returns.
    run.expansionLimits = [&](int32_t t, int32_t limits[6]) { simulator.GetFittedLimits(t, limits); };
    run.largestInputCells = [&] { return LargestInputCells(extender); };
    run.availableMemory = [] {
        uint64_t total = 0, available = 0;
        GetMemoryStatus(&total, &available);
        return available;
    };
    run.warn = [](const char* text) { ShowMessage(nullptr, text, MB_ICONWARNING); };

    SimPBReader reader(*block);
    // Only a run's start passes true; a step leaves the cell size, frame duration and
    // preallocation as they were.
    TranslateSolverParams(reader, run, *solver, moment == SolverParamsMoment::kRunStart);
    extender.resolutionScale = run.resolutionScale;
    std::copy(run.previousWalls, run.previousWalls + 3, sim.previousWalls);
}

uint32_t GetSolverChannelMask(CSimulator& simulator)
{
    IParamBlock2* block = simulator.SimPB();
    // Without a block the mask is empty, since there are no settings to ask for channels.
    if (!block)
        return 0;
    SimPBReader reader(*block);
    return SolverChannelMask(reader);
}
