// The conservation stage: the pressure projection. The relaxation schemes
// make the velocity field nearly free of divergence, apart from the expansion
// that the thermal stages put into the volume field.
#include "solver/stages/Conservation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverFlags.h"
#include "solver/FluidCore.h"
#include "solver/LiquidDensity.h"
#include "solver/stages/ConservationKernels.h"
#include "solver/stages/SlabPass.h"
#include "solver/stages/StageHelpers.h"
#include "solver/stages/WavefrontSweep.h"

using CELL = CFluidCore::CELL;

namespace {

// One pipelined Gauss-Seidel sweep of kernel(cell) over the grid, forward
// when parity is 1, else backward. Returns the stop flag.
template <typename Kernel>
bool RelaxationSweep(CFluidCore& core, int thread, int parity, Kernel&& kernel)
{
    return WavefrontSweep(core, thread, parity == 1, kernel);
}

// visit(cell) over the thread's cells, the stop flag tested before each.
// Returns the stop flag.
template <typename Visit>
bool ForThreadCells(CFluidCore& core, int thread, Visit&& visit)
{
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int32_t cell = range.first; cell < range.first + range.count; ++cell) {
        if (core.Stopped())
            return true;
        visit(cell);
    }
    return false;
}

bool LiquidMode(const CFluidCore& core)
{
    return core.params.liquidMode != 0;
}

// In liquid mode T holds the liquid fraction, and the stage weighs by the
// inverse mixture density instead. With a liquid as dense as air every
// weight would be 1 and the way back would divide by zero, so the fraction
// stays in T and the cells count as equally heavy.
bool ConvertsLiquidFractions(const CFluidCore& core)
{
    return LiquidMode(core) && LiquidDensity(core.params) - 1.0f != 0.0f;
}

bool Weighted(const CFluidCore& core)
{
    const bool uniformLiquid = LiquidMode(core) && !ConvertsLiquidFractions(core);
    return core.featureFlags.Test(FeatureFlag::kNonUniformMass) && !uniformLiquid;
}

// The cells of a thread whose mixture density met the floor (an overfull
// cell of a liquid lighter than air), with their liquid fractions: their
// weight cannot be turned back into the fraction.
using FlooredCells = std::vector<std::pair<int32_t, float>>;

// Liquid mode runs with sub-mode 2 and turns the fractions into weights.
bool EnterLiquidMode(CFluidCore& core, int thread, FlooredCells& floored)
{
    if (!LiquidMode(core))
        return false;
    if (thread <= 0) {
        core.params.reflectionSubMode = 2;
        core.relaxationResiduals.assign(size_t(std::max(core.ThreadCount(), 1)), 0.0f);
        core.sealedRegions.layoutChanged.assign(size_t(std::max(core.ThreadCount(), 1)), 0);
    }
    if (ConvertsLiquidFractions(core)) {
        const float density = LiquidDensity(core.params);
        if (ForThreadCells(core, thread, [&](int cell) {
                CELL& c = core.cells[cell];
                if (MixtureFloored(density, c.T))
                    floored.emplace_back(cell, c.T);
                c.T = 1.0f / MixtureDensity(density, c.T);
            }))
            return true;
    }
    return StageBarrier(core, thread);
}

// The set-up in two passes, so that every thread writes only its own cells:
// first each cell takes the velocities of its solid neighbours and clamps its
// weight, then, once all weights are final, the per-cell preparation.
bool PrepareCells(CFluidCore& core, int thread, const ConservationGrid& grid)
{
    const bool clampWeights = !LiquidMode(core) || ConvertsLiquidFractions(core);
    if (ForThreadCells(core, thread, [&](int cell) {
            conservation::TakeSolidVelocities(grid, cell);
            CELL& c = core.cells[cell];
            if (clampWeights && conservation::TakesPart(grid, c) && c.T < 1e-6f)
                c.T = 1e-6f;
        }))
        return true;
    if (StageBarrier(core, thread))
        return true;
    if (ForThreadCells(core, thread, [&](int cell) { CELL::PrepareConservation(grid, cell); }))
        return true;
    return StageBarrier(core, thread);
}

// The sweep direction alternates with the iteration and the cycle; a
// negative sum counts as even.
int Parity(const CFluidCore& core, int iteration)
{
    return int((int64_t(iteration) + core.state.cycle) % 2);
}

template <typename Kernel>
bool SweepIterations(CFluidCore& core, int thread, Kernel kernel)
{
    return WavefrontSweeps(
        core, thread, core.params.conservationQuality, [&](int i) { return Parity(core, i) == 1; }, kernel);
}

// A relaxation that keeps its pressure is done when no cell's residual
// would move more than this share of a cell's volume over the step.
constexpr float kKeptPressureTolerance = 1e-4f;
// Sweeps between two tests of the residual: a forward and a backward one.
constexpr int kSweepsPerTest = 2;

// Every thread's largest residual, then whether they all are within the
// tolerance; all threads reach the same answer. Returns the stop flag.
bool TestResiduals(CFluidCore& core, int thread, const ConservationGrid& g, bool& converged)
{
    float largest = 0.0f;
    if (ForThreadCells(core, thread,
                       [&](int cell) { largest = std::max(largest, std::fabs(CELL::Residual(g, cell))); }))
        return true;
    core.relaxationResiduals[size_t(std::max(thread, 0))] = largest;
    if (StageBarrier(core, thread))
        return true;
    for (float r : core.relaxationResiduals)
        largest = std::max(largest, r);
    converged = !(largest * g.dt > kKeptPressureTolerance);
    return false;
}

// Residuals in cell volumes a step, summed in fixed point so that the
// threads' ranges add up to the same bits on any thread count.
constexpr double kFixedPointPerVolume = 4294967296.0;

// Whether flow may leave the grid through one of the cell's border faces
// that does not wrap.
bool OpensOntoBorder(const CFluidCore& core, const CELL& c)
{
    const unsigned border = c.neighbours & CELL::kBorderBits;
    const unsigned open = unsigned(c.neighbours & CELL::kOpenBits) >> 6;
    return (border & open & ~core.params.wrapMask) != 0;
}

// Whether flow crosses the face on side between two relaxed cells; either
// side seeing it open joins them, since a solid cell of the central scheme
// relaxes through faces its neighbour counts as closed.
bool Joined(const ConservationGrid& g, const CELL& c, int side, const CELL& n)
{
    const int back = (side + 3) % 6;
    return g.Relaxes(n) && ((ConservationGrid::OpenSides(c) & (1u << side)) != 0 ||
                            (ConservationGrid::OpenSides(n) & (1u << back)) != 0);
}

using SealedRegions = CFluidCore::SealedRegions;

// What the labelling reads of a cell: its border and open sides, whether it
// is solid and whether its neighbourhood never changed.
uint16_t LayoutOf(const CELL& c)
{
    const unsigned sides = c.neighbours & (CELL::kBorderBits | CELL::kOpenBits);
    const unsigned solid = c.IsSolid() ? 0x1000u : 0u;
    const unsigned unchanged = (c.solid & CELL::kNeighbourhoodUnchanged) != 0 ? 0x2000u : 0u;
    return uint16_t(sides | solid | unchanged);
}

// Notes in the thread's own flag whether any of its cells reads otherwise
// than at the last labelling.
void NoteLayoutChanges(CFluidCore& core, int thread)
{
    SealedRegions& sealed = core.sealedRegions;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    bool changed = sealed.layout.size() != size_t(core.CellCount());
    for (int32_t cell = range.first; cell < range.first + range.count && !changed; ++cell)
        changed = sealed.layout[size_t(cell)] != LayoutOf(core.cells[cell]);
    sealed.layoutChanged[size_t(std::max(thread, 0))] = changed ? 1 : 0;
}

// Whether the labels no longer fit the cells or the grid.
bool LayoutChanged(const CFluidCore& core, const ConservationGrid& g)
{
    const SealedRegions& sealed = core.sealedRegions;
    const IntPoint& n = core.gridSize;
    const bool grid = sealed.gridSize.x != n.x || sealed.gridSize.y != n.y || sealed.gridSize.z != n.z ||
                      sealed.wrapMask != core.params.wrapMask || sealed.reflectionType != g.type;
    return grid || std::any_of(sealed.layoutChanged.begin(), sealed.layoutChanged.end(),
                               [](uint8_t changed) { return changed != 0; });
}

// Labels the region of relaxed cells around seed, face-connected through
// open faces (wrapping ones included), with its cells in the queue.
// Returns whether it opens onto a non-wrapping border.
bool LabelRegion(CFluidCore& core, const ConservationGrid& g, int32_t seed, int32_t label, std::vector<int32_t>& queue)
{
    std::vector<int32_t>& region = core.sealedRegions.regionOfCell;
    bool open = false;
    region[size_t(seed)] = label;
    queue.assign(1, seed);
    for (size_t i = 0; i < queue.size(); ++i) {
        const int32_t cell = queue[i];
        const CELL& c = core.cells[cell];
        const bool fast = ConservationGrid::Fast(c);
        open = open || (!fast && OpensOntoBorder(core, c));
        for (int side = 0; side < 6; ++side) {
            const int32_t n = g.Neighbour(cell, side, fast);
            if (n == cell || region[size_t(n)] != -2 || !Joined(g, c, side, core.cells[n]))
                continue;
            region[size_t(n)] = label;
            queue.push_back(n);
        }
    }
    return open;
}

// Labels the regions of relaxed cells in cell order, so the labels are the
// same on any thread count, and keeps the cell count of each region that
// opens onto no non-wrapping border; the cells of open regions and those
// the relaxation leaves out end up at -1. Then keeps what it read.
void LabelSealedRegions(CFluidCore& core, const ConservationGrid& g)
{
    SealedRegions& sealed = core.sealedRegions;
    std::vector<int32_t>& region = sealed.regionOfCell;
    region.assign(core.CellCount(), -2);
    sealed.cellCounts.clear();
    std::vector<int32_t> queue;
    for (int32_t cell = 0; cell < int32_t(core.CellCount()); ++cell) {
        if (region[size_t(cell)] != -2)
            continue;
        if (!g.Relaxes(core.cells[cell])) {
            region[size_t(cell)] = -1;
            continue;
        }
        const int32_t label = int32_t(sealed.cellCounts.size());
        if (!LabelRegion(core, g, cell, label, queue)) {
            sealed.cellCounts.push_back(int32_t(queue.size()));
            continue;
        }
        for (const int32_t member : queue)
            region[size_t(member)] = -1;
    }
    sealed.layout.resize(core.CellCount());
    for (int32_t cell = 0; cell < int32_t(core.CellCount()); ++cell)
        sealed.layout[size_t(cell)] = LayoutOf(core.cells[cell]);
    sealed.gridSize = core.gridSize;
    sealed.wrapMask = core.params.wrapMask;
    sealed.reflectionType = g.type;
}

// Adds the residuals of the thread's cells to their sealed regions' sums,
// in fixed point so that the sums are the same bits whoever adds what.
// Returns the stop flag.
bool SumSealedResiduals(CFluidCore& core, int thread, const ConservationGrid& g)
{
    SealedRegions& sealed = core.sealedRegions;
    int32_t run = -1;
    int64_t sum = 0;
    const auto addRun = [&] {
        if (run >= 0)
            std::atomic_ref<int64_t>(sealed.residualSums[size_t(run)]).fetch_add(sum, std::memory_order_relaxed);
    };
    if (ForThreadCells(core, thread, [&](int cell) {
            const int32_t region = sealed.regionOfCell[size_t(cell)];
            if (region < 0)
                return;
            if (region != run) {
                addRun();
                run = region;
                sum = 0;
            }
            sum += std::llround(double(CELL::Residual(g, cell)) * g.dt * kFixedPointPerVolume);
        }))
        return true;
    addRun();
    return StageBarrier(core, thread);
}

// The mean residual of a sealed region's cells.
float RegionMean(const SealedRegions& sealed, int32_t region, const ConservationGrid& g)
{
    const double sum = double(sealed.residualSums[size_t(region)]) / kFixedPointPerVolume;
    return float(sum / double(sealed.cellCounts[size_t(region)]) * g.perSecond);
}

// Takes the mean residual out of the source of every cell of a region of
// relaxed cells closed in by solids and wrapping faces. No pressure
// changes the sum of such a region's residuals (what one face takes from a
// cell it gives its neighbour), so that mean, the overfull liquid's
// expansion the walls hold in among it, is beyond every sweep: left in the
// source, the residual stalls on it and the pressure drifts by it. One
// thread labels the regions when the solids moved (a body voxelised anew, a
// wall or the grid changed); all of them then sum and take the means out
// of their own cells. Returns the stop flag.
bool MakeSolvable(CFluidCore& core, int thread, const ConservationGrid& g)
{
    if (g.dt <= 0.0f)
        return false;
    NoteLayoutChanges(core, thread);
    if (StageBarrier(core, thread))
        return true;
    SealedRegions& sealed = core.sealedRegions;
    if (thread <= 0) {
        if (LayoutChanged(core, g))
            LabelSealedRegions(core, g);
        sealed.residualSums.assign(sealed.cellCounts.size(), 0);
    }
    if (StageBarrier(core, thread))
        return true;
    if (sealed.cellCounts.empty())
        return false;
    return SumSealedResiduals(core, thread, g) ||
           ForThreadCells(core, thread,
                          [&](int cell) {
                              const int32_t region = sealed.regionOfCell[size_t(cell)];
                              if (region >= 0)
                                  core.cells[cell].volume -= RegionMean(sealed, region, g);
                          }) ||
           StageBarrier(core, thread);
}

// The kept pressure's push, then sweeps until the residual is within the
// tolerance, the quality setting the most.
template <typename Kernel>
bool SweepFromKeptPressure(CFluidCore& core, int thread, const ConservationGrid& g, Kernel kernel)
{
    if (ForThreadCells(core, thread, [&](int cell) { conservation::ApplyKeptPressure(g, cell); }) ||
        StageBarrier(core, thread) || MakeSolvable(core, thread, g))
        return true;
    const int most = core.params.conservationQuality;
    bool converged = false;
    if (TestResiduals(core, thread, g, converged))
        return true;
    for (int done = 0; done < most && !converged;) {
        const int sweeps = std::min(kSweepsPerTest, most - done);
        if (WavefrontSweeps(
                core, thread, sweeps, [&](int i) { return Parity(core, done + i) == 1; }, kernel) ||
            TestResiduals(core, thread, g, converged))
            return true;
        done += sweeps;
    }
    return false;
}

// Types 0, 1, 4 and 5: over-relaxed Gauss-Seidel on the central or the face
// divergence, the averaged kernels for types 4 and 5 or sub-mode 1.
bool RelaxVelocities(CFluidCore& core, int thread, const ConservationGrid& g)
{
    const bool averaged = (g.type & 4) != 0 || g.subMode == 1;
    const bool faces = (g.type & 1) != 0;
    if (g.keepsPressure && faces)
        return SweepFromKeptPressure(core, thread, g, [&](int cell) { CELL::RelaxSmooth(g, cell); });
    if (g.keepsPressure)
        return SweepFromKeptPressure(core, thread, g, [&](int cell) { CELL::RelaxSymmetric(g, cell); });
    if (averaged && faces)
        return SweepIterations(core, thread, [&](int cell) { CELL::RelaxSmoothAveraged(g, cell); });
    if (averaged)
        return SweepIterations(core, thread, [&](int cell) { CELL::RelaxSymmetricAveraged(g, cell); });
    if (faces)
        return SweepIterations(core, thread, [&](int cell) { CELL::RelaxSmooth(g, cell); });
    return SweepIterations(core, thread, [&](int cell) { CELL::RelaxSymmetric(g, cell); });
}

// Types 2 and 6: Jacobi-style pressure diffusion, the next pressure
// committed after each pass, then one velocity update.
bool RelaxBufferedPressure(CFluidCore& core, int thread, const ConservationGrid& g)
{
    auto flow = [&](int cell, const IntPoint&) {
        if (g.weighted)
            CELL::BufferedPressureFlowWeighted(g, cell);
        else
            CELL::BufferedPressureFlow(g, cell);
    };
    const int quality = core.params.conservationQuality;
    for (int i = 0; i < quality; ++i) {
        if (core.Stopped() || SlabPass(core, thread, 1, flow) || StageBarrier(core, thread))
            return true;
        if (ForThreadCells(core, thread, [&](int cell) { core.cells[cell].frameVy = core.cells[cell].frameVz; }) ||
            StageBarrier(core, thread))
            return true;
    }
    if (quality < 1)
        return false;
    return SlabPass(core, thread, 1, [&](int cell, const IntPoint&) {
        if (g.weighted)
            CELL::PressureToVelocityWeighted(g, cell);
        else
            CELL::PressureToVelocity(g, cell);
    });
}

// Types 3 and 7: the residual of every cell taken at once, then
// distributed in one sweep.
bool DistributeResiduals(CFluidCore& core, int thread, const ConservationGrid& g)
{
    const IntPoint& n = core.gridSize;
    const int sliceCells = n.x * n.y;
    const int firstSlice = thread < 0 ? 0 : thread;
    const int sliceStep = thread < 0 ? 1 : core.ThreadCount();
    for (int i = 0; i < core.params.conservationQuality; ++i) {
        for (int z = firstSlice; z < n.z; z += sliceStep) {
            for (int cell = z * sliceCells; cell < (z + 1) * sliceCells; ++cell) {
                if (core.Stopped())
                    return true;
                CELL& c = core.cells[cell];
                c.frameVx = CELL::Divergence(g, cell) + c.volume;
            }
        }
        if (StageBarrier(core, thread))
            return true;
        const bool stopped = g.weighted ? RelaxationSweep(core, thread, Parity(core, i),
                                                               [&](int cell) { CELL::DistributeDivergenceWeighted(g, cell); })
                                        : RelaxationSweep(core, thread, Parity(core, i),
                                                               [&](int cell) { CELL::DistributeDivergence(g, cell); });
        if (stopped)
            return true;
    }
    return false;
}

bool Iterate(CFluidCore& core, int thread, const ConservationGrid& g)
{
    if ((g.type & 2) == 0)
        return RelaxVelocities(core, thread, g);
    if ((g.type & 1) == 0)
        return RelaxBufferedPressure(core, thread, g);
    return DistributeResiduals(core, thread, g);
}

// Back from weights to liquid fractions, and the divergence the iterations
// left added to the pressure where sub-mode 2 keeps it.
bool FinishCells(CFluidCore& core, int thread, const ConservationGrid& g, const FlooredCells& floored)
{
    const bool keepsDivergence = g.subMode == 2 && !g.keepsPressure;
    if (!LiquidMode(core) && !keepsDivergence)
        return false;
    const bool converts = ConvertsLiquidFractions(core);
    const float perWeight = converts ? 1.0f / (LiquidDensity(core.params) - 1.0f) : 0.0f;
    const bool faceDivergence = LiquidMode(core) && g.type != 0;
    if (ForThreadCells(core, thread, [&](int cell) {
            CELL& c = core.cells[cell];
            if (converts)
                c.T = (1.0f / c.T - 1.0f) * perWeight;
            if (keepsDivergence)
                c.pressure += faceDivergence ? CELL::StaggeredDivergence(g, cell) : CELL::Divergence(g, cell);
        }))
        return true;
    for (const auto& [cell, fraction] : floored)
        core.cells[cell].T = fraction;
    return StageBarrier(core, thread);
}

// One inflow cell of an open border moves half way to the container's
// motion and towards the ambient state: smoke and fuel flow in clean, gas at
// ambient temperature; in liquid mode liquid below the fill level, else air.
void RelaxInflowCell(CFluidCore& core, int cell, const IntPoint& p)
{
    CELL& c = core.cells[cell];
    float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
    float* fuel = core.channels[CFluidCore::kStateSet][GridChannel::kFuel];
    if (!LiquidMode(core)) {
        c.T += (1.0f - c.T) * 0.1f;
        if (smoke != nullptr)
            smoke[cell] = 0.0f;
        if (fuel != nullptr)
            fuel[cell] = 0.0f;
    } else {
        const int axis = core.params.gravityAxis >= 0 && core.params.gravityAxis < 3 ? core.params.gravityAxis : 2;
        c.T = core.params.fillLevel > float(p[axis]) ? 1.0f : 0.0f;
        if (smoke != nullptr)
            smoke[cell] *= 0.1f;
        if (fuel != nullptr)
            fuel[cell] *= 0.1f;
    }
    GlimraUtils::Vector target(0.0f, 0.0f, 0.0f);
    if (core.featureFlags.Test(FeatureFlag::kContainerMotion))
        target = core.containerMotion.PointTransform(p.ToVector()) * core.params.inertiaMultiplier;
    c.vx = (c.vx + target.x) * 0.5f;
    c.vy = (c.vy + target.y) * 0.5f;
    c.vz = (c.vz + target.z) * 0.5f;
}

// The open (non-wrapping) border sides of the axes longer than one cell, bit
// side set.
uint32_t OpenBorderSides(const CFluidCore& core)
{
    uint32_t sides = 0;
    for (int side = 0; side < 6; ++side) {
        if ((core.params.wrapMask & (1 << side)) == 0 && core.gridSize[side % 3] > 1)
            sides |= 1u << side;
    }
    return sides;
}

// Which of the sides the cell at p lies on.
uint32_t SidesAt(const IntPoint& p, const IntPoint& n, uint32_t sides)
{
    uint32_t on = 0;
    for (int a = 0; a < 3; ++a) {
        if (p[a] == 0)
            on |= 1u << a;
        if (p[a] == n[a] - 1)
            on |= 1u << (a + 3);
    }
    return on & sides;
}

// A fluid cell on an open side whose velocity points into the grid there is
// inflow. The sides go in the order -x, -y, -z, +x, +y, +z, each testing
// what the one before left.
void RelaxBorderCell(CFluidCore& core, int cell, const IntPoint& p, uint32_t sides)
{
    for (int side = 0; side < 6; ++side) {
        if ((sides & (1u << side)) == 0)
            continue;
        CELL& here = core.cells[cell];
        const float inward = ConservationGrid::Velocity(here, side % 3);
        // A cell at rest counts as inflow on the low sides only, so smoke at
        // rest is cleared at the -x, -y, -z open faces and kept at the
        // others. Kept, as scenes are tuned to it.
        if (!here.IsSolid() && (side < 3 ? inward >= 0.0f : inward < 0.0f))
            RelaxInflowCell(core, cell, p);
    }
}

// Every thread relaxes the open-border cells of its own range: a cell reads
// and writes only itself, so the result does not depend on who takes which
// cell. A row on a y or z side is border all along, any other row only at
// its two ends.
void RelaxOpenBorders(CFluidCore& core, int thread)
{
    const uint32_t open = OpenBorderSides(core);
    const IntPoint& n = core.gridSize;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    if (open == 0 || range.count <= 0)
        return;
    const int end = range.first + range.count;
    const uint32_t xSides = (1u << 0) | (1u << 3);
    for (int rowStart = range.first - range.first % n.x; rowStart < end; rowStart += n.x) {
        const IntPoint row = CellFromIndex(rowStart, n);
        const int first = std::max(rowStart, range.first), last = std::min(rowStart + n.x, end);
        const uint32_t rowSides = SidesAt(row, n, open) & ~xSides;
        const auto visit = [&](int cell) {
            const int x = cell - rowStart;
            const uint32_t atX = (x == 0 ? 1u << 0 : 0u) | (x == n.x - 1 ? 1u << 3 : 0u);
            const uint32_t sides = rowSides | (atX & open);
            if (sides != 0)
                RelaxBorderCell(core, cell, IntPoint(x, row.y, row.z), sides);
        };
        if (rowSides != 0) {
            for (int cell = first; cell < last; ++cell)
                visit(cell);
            continue;
        }
        for (int cell : {rowStart, rowStart + n.x - 1}) {
            if (cell >= first && cell < last && (cell == rowStart || n.x > 1))
                visit(cell);
        }
    }
}

}  // namespace

void Conserve(CFluidCore& core, int thread)
{
    FlooredCells floored;
    if (EnterLiquidMode(core, thread, floored))
        return;
    const bool faces = core.runFlags.Test(RunFlag::kWallReflection);
    if (faces) {
        StaggerVelocity(core, thread, true);
        if (StageBarrier(core, thread))
            return;
    }
    const ConservationGrid grid(core, Weighted(core));
    if (PrepareCells(core, thread, grid) || Iterate(core, thread, grid) || StageBarrier(core, thread))
        return;
    if (FinishCells(core, thread, grid, floored))
        return;
    RelaxOpenBorders(core, thread);
    if (StageBarrier(core, thread))
        return;
    if (faces)
        StaggerVelocity(core, thread, false);
}

void StaggerVelocity(CFluidCore& core, int thread, bool toFaces)
{
    CELL* cells = core.cells;
    if (ForThreadCells(core, thread, [&](int cell) {
            CELL& c = cells[cell];
            c.frameVx = c.vx;
            c.frameVy = c.vy;
            c.frameVz = c.vz;
        }))
        return;
    if (StageBarrier(core, thread))
        return;
    const int firstSide = toFaces ? 0 : 3;
    const ConservationGrid grid(core, false);
    ForThreadCells(core, thread, [&](int cell) {
        CELL& c = cells[cell];
        if (c.IsSolid())
            return;
        const bool fast = ConservationGrid::Fast(c);
        const CELL& x = cells[grid.Neighbour(cell, firstSide, fast)];
        const CELL& y = cells[grid.Neighbour(cell, firstSide + 1, fast)];
        const CELL& z = cells[grid.Neighbour(cell, firstSide + 2, fast)];
        c.vx = (c.frameVx + x.frameVx) * 0.5f;
        c.vy = (c.frameVy + y.frameVy) * 0.5f;
        c.vz = (c.frameVz + z.frameVz) * 0.5f;
    });
}
