// The step size: as long as the fastest cell may travel the advection step
// limit, within the steps-per-frame limits; in liquid mode as long as the
// fastest liquid, sped up by gravity over the step, may travel it. The same
// scan watches every cell for a non-finite velocity, the sign that the
// simulation diverged.
#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "solver/FluidCore.h"
#include "solver/SurfaceTensionScale.h"

namespace {

// Slots of a thread record's scratch values.
constexpr int kFastestSpeed = 0;
constexpr int kFastestCell = 1;
constexpr int kNonFiniteCells = 2;
constexpr int kFastestLiquid = 3;

// Cells holding less liquid are mist, which the transfer gathers into its
// neighbours rather than carries: the light air around a liquid may run far
// faster than the liquid it moves.
constexpr float kLiquidCell = 0.05f;

struct SpeedScan {
    // -1 while no non-solid cell was seen.
    float speed = -1.0f;
    int cell = 0;
    int nonFinite = 0;
    // The fastest cell holding liquid, in liquid mode; 0 when none.
    float liquid = 0.0f;
};

SpeedScan ScanRange(const CFluidCore& core, int thread)
{
    SpeedScan scan;
    if (core.cells == nullptr)
        return scan;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    const bool liquidMode = core.params.liquidMode != 0;
    float fastest = -1.0f, fastestLiquid = 0.0f;
    for (int c = range.first; c < range.first + range.count; ++c) {
        const CFluidCore::CELL& cell = core.cells[c];
        const float squared = cell.vx * cell.vx + cell.vy * cell.vy + cell.vz * cell.vz;
        if (!std::isfinite(squared)) {
            ++scan.nonFinite;
            continue;
        }
        if (cell.IsSolid())
            continue;
        if (squared > fastest) {
            fastest = squared;
            scan.cell = c;
        }
        if (liquidMode && cell.T >= kLiquidCell)
            fastestLiquid = std::max(fastestLiquid, squared);
    }
    scan.speed = fastest < 0.0f ? -1.0f : std::sqrt(fastest);
    scan.liquid = std::sqrt(fastestLiquid);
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
    record.scratch[kFastestLiquid] = scan.liquid;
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
        all.liquid = std::max(all.liquid, float(scratch[kFastestLiquid]));
    }
    return all;
}

// The gravity of the run in cells/s^2; 0 without it.
float GravityInCells(const CFluidCore& core)
{
    const SolverParams& p = core.params;
    if (!core.runFlags.Test(RunFlag::kGravity) || !(p.cellSize > 0.0f))
        return 0.0f;
    const float* g = p.gravity;
    return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / p.cellSize;
}

// The depth, in cells, of the surface waves whose speed bounds a liquid's
// step: the waves of a few cells' length, the shortest the grid carries.
constexpr float kWaveDepthCells = 5.0f;

// The step in which liquid at speed v (cells/s) travels the limit, and in
// which a surface wave, at the speed gravity gives it over kWaveDepthCells,
// travels at most a cell: a still pool's steps are bound by the waves
// alone, and at longer steps the cell-scale waves of its surface grow.
// Surface tension's own cell-scale waves bound it too.
float LiquidCflStep(const CFluidCore& core, float v)
{
    const float wave = std::sqrt(kWaveDepthCells * GravityInCells(core));
    const float limit = core.params.advectionStepLimit;
    float h = core.params.frameDuration;
    if (v * h > limit)
        h = limit / v;
    if (wave * h > 1.0f)
        h = 1.0f / wave;
    const float capillary = CapillaryStep(core.params);
    if (capillary > 0.0f && h > capillary)
        h = capillary;
    return h;
}

// h within the steps-per-frame limits.
float WithinStepsPerFrame(const SolverParams& p, float h)
{
    const float frame = p.frameDuration;
    if (frame > h * p.maxStepsPerFrame)
        h = frame / p.maxStepsPerFrame;
    if (frame < h * p.minStepsPerFrame)
        h = frame / p.minStepsPerFrame;
    return h;
}

// The step from the fastest speed, within the steps-per-frame limits.
float LimitedStep(CFluidCore& core, const SpeedScan& fastest)
{
    const SolverParams& p = core.params;
    const float frame = p.frameDuration;
    float h = frame;
    if (fastest.speed > 1e-16f) {
        core.runFlags.Set(RunFlag::kActive);
        h = p.advectionStepLimit / fastest.speed;
    } else {
        core.runFlags.Clear(RunFlag::kActive);
    }
    if (p.liquidMode != 0)
        h = LiquidCflStep(core, fastest.liquid);
    return WithinStepsPerFrame(p, h);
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

float CFluidCore::FirstStepSize() const
{
    const SolverParams& p = params;
    // A minimum of 0 steps per frame sets no minimum: the first step is a
    // frame.
    const float first = p.minStepsPerFrame > 0.0f ? p.frameDuration / p.minStepsPerFrame : p.frameDuration;
    if (p.liquidMode == 0)
        return first;
    return std::min(first, WithinStepsPerFrame(p, LiquidCflStep(*this, 0.0f)));
}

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

    dt = LimitedStep(*this, fastest);
    LogPrintf("dt=%f, active:%d\n", double(dt), runFlags.Test(RunFlag::kActive) ? 1 : 0);
    if (dt < 1e-9f) {
        runFlags.Clear(RunFlag::kActive);
        dt = 1e-9f;
    }
    state.stepsPerFrame = p.frameDuration / dt;
    if (fastest.nonFinite > 0)
        StopDivergedRun(*this);
}
