// SetSolverParams in the host: "Sim PB" and the run state of the
// simulator's runtime part feed the one translation.
#include "max/simulator/SolverParams.h"

#include <cmath>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/KindralEnum.h"
#include "max/framework/Messages.h"
#include "max/simulator/MemoryStatus.h"
#include "max/simulator/SimData.h"
#include "max/simulator/SimPBReader.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/dialogs/MessageBox.h"
#include "solver/FluidSimW.h"

namespace {

// Rows 0 to 2 of the host matrix are its axes and row 3 is its translation.
GlimraUtils::Transform ToTransform(const Matrix3& m)
{
    auto v = [](const Point3& p) { return GlimraUtils::Vector(p.x, p.y, p.z); };
    return GlimraUtils::Transform(GlimraUtils::Matrix(v(m.GetRow(0)), v(m.GetRow(1)), v(m.GetRow(2))),
                                  v(m.GetRow(3)));
}

// The scene time of the solver's progress inside the frame it computes;
// the frame time while no solver runs or its frame has no duration.
TimeValue SolverTime(CSimulator::NodeExtender& extender, const IFluidCore* solver)
{
    const TimeValue frameTime = extender.Sim().frameTime;
    // A solver without a worker also gets the plain frame time. The zero test protects the
    // divisions below.
    if (!extender.worker || !solver || solver->params.frameDuration == 0.0f)
        return frameTime;
    const double duration = solver->params.frameDuration;
    // The fraction of the frame already computed. With a duration of 0.04, a time of 1.01 and a
    // next frame at 1.03, it is 0.02 / 0.04 = 0.5, so at 160 ticks per frame 80 ticks are added.
    const double into = (solver->state.time - solver->state.nextFrameTime + duration) / duration;
    return frameTime + TimeValue(std::lround(Interface::GetTicksPerFrame() * into));
}

// The largest grid among the resimulation input's frames that hold
// velocity; 0 when it has none.
int64_t LargestInputCells(CSimulator::NodeExtender& extender)
{
    const std::string prefix = extender.GetCachePath(true, true);
    if (prefix.empty())
        return 0;
    KindralEnum::CellsCountSearch search(prefix.c_str(), 0x70);
    search.Scan(prefix.c_str(), "ylk");
    return search.largestCellCount;
}

}  // namespace

// The solver held in the run state takes precedence over the worker's; null means that neither
// exists.
IFluidCore* RunningSolver(CSimulator::NodeExtender& extender)
{
    if (IFluidCore* solver = extender.Sim().solver)
        return solver;
    return extender.worker ? extender.worker->solver : nullptr;
}

// Gathers the run state into one SolverParamRun, lets TranslateSolverParams write the solver's
// parameters from it and the block, then stores back what must survive until the next call.
// Without a solver or a block it only logs, leaving solver and run state untouched.
void SetSolverParams(CSimulator::NodeExtender& extender, bool first)
{
    CSimulator& simulator = extender.GetSimulator();
    IFluidCore* solver = RunningSolver(extender);
    IParamBlock2* block = simulator.SimPB();
    if (!solver || !block) {
        LogPrintf("SetSolverParams\n");
        return;
    }
    CSimulator::NodeExtender::SimData& sim = extender.Sim();
    SolverParamRun run;
    run.t = SolverTime(extender, solver);
    run.frameTime = sim.frameTime;
    run.masterScale = float(GetMasterScale(UNITS_METERS));
    run.frameRate = float(TIME_TICKSPERSEC) / float(Interface::GetTicksPerFrame());
    // The node is sampled at the solver's progress time, not at the frame time, so a moving
    // simulator is placed where it stands within the frame. Without a node the stored matrix
    // stands in.
    const Matrix3 worldToNode = extender.node ? Inverse(extender.node->GetNodeTM(run.t)) : sim.worldToSimulator;
    // Host matrices apply from left to right: world to node first, then node to grid. The inverse
    // must be taken after this product.
    sim.worldToGrid = worldToNode * sim.objectToGrid;
    sim.gridToWorld = Inverse(sim.worldToGrid);
    run.worldToGrid = ToTransform(sim.worldToGrid);
    run.gridToWorld = ToTransform(sim.gridToWorld);
    run.gridCellsZ = simulator.GetGridCellCount(2, 0);
    run.channelMask = GetSolverChannelMask(simulator);
    run.resolutionScale = extender.resolutionScale;
    std::copy(sim.previousWalls, sim.previousWalls + 3, run.previousWalls);
    // These callbacks defer their work, such as scanning the cache files, until they are called.
    // They capture by reference, so they must not be used after this function returns.
    run.expansionLimits = [&](int32_t t, int32_t limits[6]) { simulator.GetAdaptiveLimits(t, limits); };
    run.largestInputCells = [&] { return LargestInputCells(extender); };
    run.availableMemory = [] {
        uint64_t total = 0, available = 0;
        GetMemoryStatus(&total, &available);
        return available;
    };
    run.warn = [](const char* text) { ShowMessage(nullptr, text, MB_ICONWARNING); };

    SimPBReader reader(*block);
    TranslateSolverParams(reader, run, *solver, first);
    // The resolution scale and the previous walls go both ways: they are loaded into run above and
    // stored here after the translation, so the next call continues from the updated values.
    extender.resolutionScale = run.resolutionScale;
    std::copy(run.previousWalls, run.previousWalls + 3, sim.previousWalls);
}

uint32_t GetSolverChannelMask(CSimulator& simulator)
{
    IParamBlock2* block = simulator.SimPB();
    // Without a parameter block the mask is empty.
    if (!block)
        return 0;
    SimPBReader reader(*block);
    return SolverChannelMask(reader);
}
