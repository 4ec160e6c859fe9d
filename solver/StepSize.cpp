// The step size: as long as the fastest cell may travel the advection step
// limit, within the steps-per-frame limits. The same scan watches every cell
// for a non-finite velocity, the sign that the simulation diverged.
#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "solver/FluidCore.h"

namespace {

// Slots of a thread record's scratch values.
constexpr int kFastestSpeed = 0;
constexpr int kFastestCell = 1;
constexpr int kNonFiniteCells = 2;

struct SpeedScan {
    // -1 while no non-solid cell was seen.
    float speed = -1.0f;
    int cell = 0;
    int nonFinite = 0;
};

SpeedScan ScanRange(const CFluidCore& core, int thread)
{
    SpeedScan scan;
    if (core.cells == nullptr)
        return scan;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    float fastest = -1.0f;
    for (int c = range.first; c < range.first + range.count; ++c) {
        const CFluidCore::CELL& cell = core.cells[c];
        const float squared = cell.vx * cell.vx + cell.vy * cell.vy + cell.vz * cell.vz;
        if (!std::isfinite(squared))
            ++scan.nonFinite;
        else if (!cell.IsSolid() && squared > fastest) {
            fastest = squared;
            scan.cell = c;
        }
    }
    scan.speed = fastest < 0.0f ? -1.0f : std::sqrt(fastest);
    return scan;
}

IFluidCore::ISynchronizer::ThreadRecord* RecordOf(CFluidCore& core, int thread)
{
    IFluidCore::ISynchronizer* host = core.synchronizer;
    if (host == nullptr || host->threads == nullptr || thread < 0 || thread >= host->threadCount)
        return nullptr;
    return &host->threads[thread];
}

void Publish(IFluidCore::ISynchronizer::ThreadRecord& record, const SpeedScan& scan)
{
    record.scratch[kFastestSpeed] = scan.speed;
    record.scratch[kFastestCell] = scan.cell;
    record.scratch[kNonFiniteCells] = scan.nonFinite;
}

// Thread order: a later record wins only when strictly faster.
SpeedScan Combine(const CFluidCore& core)
{
    SpeedScan all;
    for (int i = 0; i < core.synchronizer->threadCount; ++i) {
        const double* scratch = core.synchronizer->threads[i].scratch;
        if (float(scratch[kFastestSpeed]) > all.speed) {
            all.speed = float(scratch[kFastestSpeed]);
            all.cell = int(scratch[kFastestCell]);
        }
        all.nonFinite += int(scratch[kNonFiniteCells]);
    }
    return all;
}

// The step from the fastest speed, within the steps-per-frame limits.
float LimitedStep(CFluidCore& core, float speed)
{
    const SolverParams& p = core.params;
    const float frame = p.frameDuration;
    float h = frame;
    if (speed > 1e-16f) {
        core.runFlags.Set(RunFlag::kActive);
        h = p.advectionStepLimit / speed;
    } else {
        core.runFlags.Clear(RunFlag::kActive);
    }
    if (frame > h * p.maxStepsPerFrame)
        h = frame / p.maxStepsPerFrame;
    if (frame < h * p.minStepsPerFrame)
        h = frame / p.minStepsPerFrame;
    return h;
}

// Nothing sensible follows a non-finite velocity: the run ends, and the
// driver finds the divergence flag and the notice that the log explains it.
void StopDivergedRun(CFluidCore& core)
{
    LogPrintf("NAN!!!\n");
    core.runFlags.Clear(RunFlag::kActive);
    core.featureFlags.Set(FeatureFlag::kNumericalDivergence);
    core.modeFlags.Set(ModeFlag::kLogNotice);
    core.RequestStop();
}

}  // namespace

void CFluidCore::ComputeStepSize(int thread)
{
    SolverParams& p = params;
    if (modeFlags.Test(ModeFlag::kResimulation)) {
        if (thread <= 0)
            dt = p.minStepsPerFrame < 1.0f ? p.frameDuration : p.frameDuration / p.minStepsPerFrame;
        return;
    }
    const SpeedScan own = ScanRange(*this, thread);
    ISynchronizer::ThreadRecord* record = RecordOf(*this, thread);
    if (record != nullptr)
        Publish(*record, own);
    if (BarrierAndTestStop() || thread > 0)
        return;

    p.frameDuration = std::max(0.0f, p.frameDuration);
    SpeedScan fastest = record != nullptr ? Combine(*this) : own;
    fastest.speed = std::max(0.0f, fastest.speed);
    const IntPoint at = CellCount() > 0 ? CellFromIndex(fastest.cell, gridSize) : IntPoint(0, 0, 0);
    LogPrintf("sim maxv: %g pos:%d (%d %d %d)\n", double(fastest.speed), fastest.cell, at.x, at.y, at.z);

    dt = LimitedStep(*this, fastest.speed);
    LogPrintf("dt=%f, active:%d\n", double(dt), runFlags.Test(RunFlag::kActive) ? 1 : 0);
    if (dt < 1e-9f) {
        runFlags.Clear(RunFlag::kActive);
        dt = 1e-9f;
    }
    state.stepsPerFrame = p.frameDuration / dt;
    if (fastest.nonFinite > 0)
        StopDivergedRun(*this);
}
