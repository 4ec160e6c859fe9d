// The advection carries the velocity, T and every channel along the velocity
// field over a span of time, by the scheme the advection type selects. With
// the full-step bit clear it builds the frame copy in the second cell set and
// the second channel arrays and leaves the state alone; with it set the
// result is committed into the state.
//
// Every scheme gives the same bits for any number of threads: the gathers
// write only the cell they work on, and the forward transfer adds into every
// cell in the order of the deterministic slab pass with a reach that covers
// the longest path (on many threads the paths are traced first, and each
// thread then adds into its own cells alone).
#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/AlignedAlloc.h"
#include "foundation/Log.h"
#include "solver/stages/AdvectionKernels.h"
#include "solver/stages/SlabPass.h"
#include "solver/stages/StageHelpers.h"

namespace {

using CELL = CFluidCore::CELL;

// The start weight of a cell that takes part in forward transfer. A power of
// two, so that a cell which receives nothing divides it out exactly; small
// enough to vanish beside any real share.
constexpr float kForwardStartWeight = 0x1p-40f;

// Tiles of whole z slices per thread, on average.
constexpr int kTilesPerThread = 4;

// The grid's z slices cut into tiles: blocks of consecutive tiles, one block
// per thread. The claims go round the blocks, so that the tiles in progress
// at one time lie a block apart and no thread writes the cells next to those
// another is tracing through.
struct SliceTiles {
    SliceTiles(int slices, int threads)
        : slices(slices),
          blocks(std::max(std::min(threads, slices), 1)),
          perBlock(std::max(std::min(kTilesPerThread, slices / blocks), 1))
    {
    }

    int Count() const { return blocks * perBlock; }
    // The tile of claim c, and the first slice of a tile (the next tile's
    // first ends it).
    int Tile(int c) const { return (c % blocks) * perBlock + c / blocks; }
    int First(int tile) const { return int(int64_t(tile) * slices / Count()); }

    int slices;
    int blocks;
    int perBlock;
};

// visit(cell) over the tiles of z slices that thread claims from tiles, each
// taken by the next free thread; thread -1 takes every slice. Claiming them
// spreads a plume's costly cells and a slow core's share over all threads.
// Every cell is written by its own gather alone, so the result does not
// depend on who took which tile. Returns the stop flag.
template <typename Visit>
bool ForThreadSlices(CFluidCore& core, int thread, ClaimCounter& tiles, Visit&& visit)
{
    const IntPoint& size = core.gridSize;
    const SliceTiles cut(size.z, thread < 0 ? 1 : core.ThreadCount());
    for (int c = tiles.First(thread); c < cut.Count(); c = tiles.After(thread, c)) {
        const int tile = cut.Tile(c);
        for (int z = cut.First(tile); z < cut.First(tile + 1); ++z) {
            for (int y = 0; y < size.y; ++y) {
                if (core.Stopped())
                    return true;
                const int row = (z * size.y + y) * size.x;
                for (int x = 0; x < size.x; ++x)
                    visit(row + x);
            }
        }
    }
    return core.Stopped();
}

// visit(cell) over the thread's own range. Returns the stop flag.
template <typename Visit>
bool ForThreadRange(CFluidCore& core, int thread, Visit&& visit)
{
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int c = range.first; c < range.first + range.count; ++c) {
        if (core.Stopped())
            return true;
        visit(c);
    }
    return core.Stopped();
}

// Each thread zeroes its own cell range of every frame channel.
void ZeroFrameChannels(CFluidCore& core, int thread)
{
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (float* array : core.channels[CFluidCore::kFrameSet]) {
        if (array != nullptr)
            std::fill_n(array + range.first, range.count, 0.0f);
    }
}

// The error records of the multi-pass scheme, four floats per cell, followed
// by the cells' pass-0 end points (four floats each).
constexpr int64_t kScratchFloatsPerCell = 8;

float* AllocateFloats(int64_t count)
{
    return static_cast<float*>(AlignedAlloc(size_t(count) * sizeof(float)));
}

// Thread 0, while no thread uses it: the multi-pass scratch for the current
// grid, one error array per channel, kept from the last call where it fits;
// false, logged, when memory runs out. Making it anew at every call would
// cost a step a page fault for every page of it.
bool PrepareMultiPassScratch(CFluidCore& core)
{
    const int64_t n = core.CellCount();
    if (core.advectionScratch == nullptr || core.advectionScratchCells != n) {
        core.ReleaseAdvectionScratch();
        core.advectionScratch = AllocateFloats(kScratchFloatsPerCell * n);
        core.advectionScratchCells = n;
    }
    bool ok = core.advectionScratch != nullptr;
    for (int id = 0; id < CFluidCore::kChannelSlots && ok; ++id) {
        float*& errors = core.advectionChannelScratch[id];
        if (core.channels[CFluidCore::kStateSet][id] != nullptr && id != 14 && errors == nullptr)
            ok = (errors = AllocateFloats(n)) != nullptr;
    }
    if (!ok) {
        core.ReleaseAdvectionScratch();
        LogPrintf("multi-pass advection: out of memory for %lld cells\n", static_cast<long long>(n));
    }
    return ok;
}

// Types 0 and 1: one gather per cell.
bool AdvectClassicCells(CFluidCore& core, int thread, float span)
{
    AdvectionKernels kernels(core);
    return ForThreadSlices(core, thread, core.advectionTiles[0], [&](int cell) {
        kernels.PrepareAdvection(cell);
        kernels.AdvectClassic(cell, span);
    });
}

// Thread 0, while no thread uses them: the path ends and their rows' slices
// for the current grid, kept from the last call where they fit; none, and
// logged, when memory runs out: the splat then runs as on one thread.
void PreparePathEnds(CFluidCore& core)
{
    const int64_t n = core.CellCount(), rows = int64_t(core.gridSize.y) * core.gridSize.z;
    if (!core.pathEnds || core.pathEndCells != n) {
        core.pathEnds.reset(new (std::nothrow) CFluidCore::PathEnd[size_t(n)]);
        core.pathEndCells = core.pathEnds ? n : 0;
    }
    if (!core.pathEndRows || core.pathEndRowCount != rows) {
        core.pathEndRows.reset(new (std::nothrow) CFluidCore::RowSlices[size_t(rows)]);
        core.pathEndRowCount = core.pathEndRows ? rows : 0;
    }
    if (core.pathEnds && core.pathEndRows)
        return;
    LogPrintf("forward transfer: no memory for the path ends of %lld cells\n", static_cast<long long>(n));
    core.ReleaseAdvectionScratch();
}

// Every path traced on every thread, then each claim of receiving rows takes
// its additions, in the order one thread would make them; a row whose paths
// all add into other slices is passed over.
bool TraceThenSplatForward(CFluidCore& core, int thread, AdvectionKernels& kernels, float span)
{
    CFluidCore::PathEnd* ends = core.pathEnds.get();
    CFluidCore::RowSlices* rows = core.pathEndRows.get();
    const int nx = core.gridSize.x, sliceCells = nx * core.gridSize.y;
    if (ForThreadSlices(core, thread, core.advectionTiles[0], [&](int cell) {
            CFluidCore::RowSlices& slices = rows[cell / nx];
            if (cell % nx == 0)
                slices = {INT32_MAX, INT32_MIN};
            kernels.TraceForward(cell, span, ends, slices);
        }))
        return true;
    if (StageBarrier(core, thread))
        return true;
    return SlabGather(core, thread, kernels.ForwardReach(), core.advectionTiles[1], [&](int row, int first, int end) {
        const CFluidCore::RowSlices& slices = rows[row / nx];
        if (slices.highest < first / sliceCells || slices.lowest > (end - 1) / sliceCells)
            return;
        for (int x = 0; x < nx; ++x)
            kernels.SplatForward(row + x, span, ends, first, end);
    });
}

// Type 2: every cell starts from its own weighted content, then all cells
// splat along their paths.
bool AdvectForwardCells(CFluidCore& core, int thread, float span, bool firstCycle)
{
    AdvectionKernels kernels(core);
    const bool manyThreads = thread >= 0 && core.ThreadCount() > 1;
    if (thread == 0 && manyThreads)
        PreparePathEnds(core);
    if (StageBarrier(core, thread))
        return true;
    if (ForThreadRange(core, thread, [&](int cell) { kernels.PrepareAdvection(cell); }))
        return true;
    if (StageBarrier(core, thread))
        return true;
    if (firstCycle)
        LogPrintf("adv2\n");
    if (manyThreads && core.pathEnds)
        return TraceThenSplatForward(core, thread, kernels, span);
    return SlabPass(core, thread, kernels.ForwardReach(),
                    [&](int cell, const IntPoint&) { kernels.AdvectForward(cell, span); });
}

// Type 3: a plain gather (pass 0), then, for a moving step, the error
// estimate (pass 1) and the limited correction (pass 2) over the scratch,
// which Advect made ready (pass 0 leaves its end points there).
bool AdvectMultiPassCells(CFluidCore& core, int thread, float span)
{
    AdvectionKernels kernels(core);
    if (ForThreadSlices(core, thread, core.advectionTiles[0], [&](int cell) {
            kernels.PrepareAdvection(cell);
            kernels.AdvectMultiPass(cell, span, 0);
        }))
        return true;
    if (StageBarrier(core, thread))
        return true;
    if (span == 0.0f)
        return false;
    for (int pass = 1; pass <= 2; ++pass) {
        const auto visit = [&](int cell) { kernels.AdvectMultiPass(cell, span, pass); };
        if (ForThreadSlices(core, thread, core.advectionTiles[pass], visit))
            return true;
        if (StageBarrier(core, thread))
            return true;
    }
    return false;
}

}  // namespace

void CFluidCore::Advect(int thread, float span, float)
{
    // Every thread sees the same grid and span, so all leave together.
    if (cells == nullptr || CellCount() == 0)
        return;
    if (!std::isfinite(span)) {
        if (thread <= 0)
            LogPrintf("advection skipped: time span %f\n", double(span));
        return;
    }
    const bool firstCycle = thread <= 0 && state.cycle == 0;
    const int type = AdvectionType::Of(params.advectionType);
    // The barrier after the zeroing also publishes the scratch and the reset
    // tile counters; no thread is left in an earlier call's loops.
    if (thread <= 0 && type == AdvectionType::kMultiPass && span != 0.0f && !PrepareMultiPassScratch(*this))
        RequestStop();
    if (thread <= 0) {
        for (ClaimCounter& tiles : advectionTiles)
            tiles.Reset();
    }
    ZeroFrameChannels(*this, thread);
    if (StageBarrier(*this, thread))
        return;
    if (firstCycle)
        LogPrintf("adv1\n");
    bool stopped = false;
    switch (type) {
    case AdvectionType::kForwardTransfer:
        stopped = AdvectForwardCells(*this, thread, span, firstCycle);
        break;
    case AdvectionType::kMultiPass:
        stopped = AdvectMultiPassCells(*this, thread, span);
        break;
    default:
        stopped = AdvectClassicCells(*this, thread, span);
        break;
    }
    if (stopped)
        return;
    if (stepFlags.Test(StepFlag::kFullStep)) {
        if (StageBarrier(*this, thread))
            return;
        AdvectionKernels kernels(*this);
        if (ForThreadRange(*this, thread, [&](int cell) { kernels.CommitAdvection(cell); }))
            return;
        if (StageBarrier(*this, thread))
            return;
    }
    if (firstCycle)
        LogPrintf("adv3\n");
}

void CFluidCore::ReleaseAdvectionScratch()
{
    AlignedFree(advectionScratch);
    advectionScratch = nullptr;
    pathEnds.reset();
    pathEndCells = 0;
    pathEndRows.reset();
    pathEndRowCount = 0;
    for (float*& array : advectionChannelScratch) {
        AlignedFree(array);
        array = nullptr;
    }
    advectionScratchCells = 0;
}

int64_t CFluidCore::AdvectionScratchBytes() const
{
    if (advectionScratch == nullptr)
        return 0;
    int channelArrays = 0;
    for (const float* array : advectionChannelScratch)
        channelArrays += array != nullptr ? 1 : 0;
    return MultiPassScratchBytes(advectionScratchCells, channelArrays);
}

int64_t CFluidCore::MultiPassScratchBytes(int64_t cells, int channelArrays)
{
    return cells * (kScratchFloatsPerCell + channelArrays) * int64_t(sizeof(float));
}

void AdvectionKernels::CopyFirstToSecond(int cell)
{
    CELL& c = cells[cell];
    c.frameVx = c.vx;
    c.frameVy = c.vy;
    c.frameVz = c.vz;
    c.frameT = c.T;
    for (int i = 0; i < channelCount; ++i)
        second[i][cell] = first[i][cell];
}

void AdvectionKernels::PrepareAdvection(int cell)
{
    CELL& c = cells[cell];
    if (type != AdvectionType::kForwardTransfer) {
        if (c.IsSolid())
            return;
        c.frameVx = c.frameVy = c.frameVz = c.frameT = 0.0f;
        // The expansion the thermal stages collected for this step's
        // conservation ends here.
        c.volume = 0.0f;
        return;
    }
    // Content leaving through a closed border is kept as an amount.
    ClearNeighbourBits(c, CELL::kLiquidCell);
    const uint16_t closedBorders = NeighbourWord(c) & CELL::kBorderBits & uint16_t(~wrapMask);
    const float v[3] = {c.vx, c.vy, c.vz};
    for (int axis = 0; axis < 3; ++axis) {
        const int side = v[axis] > 0.0f ? axis + 3 : axis;
        if ((closedBorders & (1 << side)) != 0) {
            SetNeighbourBits(c, CELL::kLiquidCell);
            break;
        }
    }
    const float w = Excluded(c) ? 1.0f : kForwardStartWeight;
    c.volume = w;
    // A liquid's pressure is kept: the conservation stage starts from it, as
    // the step before ended. Elsewhere it starts afresh.
    if (!keepsPressure)
        c.pressure = w;
    c.frameVx = c.vx * w;
    c.frameVy = c.vy * w;
    c.frameVz = c.vz * w;
    c.frameT = c.T * w;
    for (int i = 0; i < channelCount; ++i)
        second[i][cell] = first[i][cell] * w;
}

void AdvectionKernels::AdvectForward(int cell, float span)
{
    if (Excluded(cells[cell]))
        return;
    float f[3] = {0.0f, 0.0f, 0.0f};
    const int end = Trace(cell, f, span);
    Splat(cell, end, f);
}

void AdvectionKernels::TraceForward(int cell, float span, CFluidCore::PathEnd* ends, CFluidCore::RowSlices& slices)
{
    CFluidCore::PathEnd& e = ends[cell];
    const CELL& c = cells[cell];
    if (Excluded(c)) {
        e.base = CFluidCore::PathEnd::kNoSplat;
        return;
    }
    if (c.IsSolid() && span != 0.0f) {
        // A frozen solid cell splats on its way; the splat pass traces it.
        e.base = CFluidCore::PathEnd::kSplatWhileTracing;
        slices = {0, size.z - 1};
        return;
    }
    std::fill_n(e.f, 3, 0.0f);
    e.base = Trace(cell, e.f, span);
    // The corners lie in the base's slice and the next (the first across a
    // wrapping seam, the base's own at a closed border); a share a solid
    // corner refuses stays with the cell.
    const int32_t own = cell / strides[2], z = e.base / strides[2];
    const int32_t next = z + 1 < size.z ? z + 1 : AxisWraps(core, 2) ? 0 : z;
    slices.lowest = std::min({slices.lowest, own, z, next});
    slices.highest = std::max({slices.highest, own, z, next});
}

void AdvectionKernels::SplatForward(int cell, float span, const CFluidCore::PathEnd* ends, int first, int end)
{
    const CFluidCore::PathEnd& e = ends[cell];
    if (e.base == CFluidCore::PathEnd::kNoSplat)
        return;
    receivers[0] = first;
    receivers[1] = end;
    if (e.base == CFluidCore::PathEnd::kSplatWhileTracing) {
        AdvectForward(cell, span);
    } else if (MayReceive(cell, e.base)) {
        Splat(cell, e.base, e.f);
    }
    receivers[0] = 0;
    receivers[1] = INT32_MAX;
}

// Whether a cell of the receivers may take a share of the point at base: its
// corners lie in base's slice and the next (or the first, across a wrapping
// seam), and a share a solid corner refuses stays with the source.
bool AdvectionKernels::MayReceive(int source, int base) const
{
    const int32_t slice = strides[2];
    const int32_t lowest = receivers[0] / slice, highest = (receivers[1] - 1) / slice;
    const auto holds = [&](int32_t z) { return z >= lowest && z <= highest; };
    const int32_t z = base / slice;
    return holds(source / slice) || holds(z) || holds(z + 1) || (z == size.z - 1 && holds(0));
}

void AdvectionKernels::CommitAdvection(int cell)
{
    CELL& c = cells[cell];
    if (c.IsSolid()) {
        c.volume = 0.0f;
        return;
    }
    if (offsets != nullptr) {
        // Slow moving: a cell takes its new values only once its path has
        // reached a whole cell, or was stopped.
        float* o = offsets + 3 * int64_t(cell);
        const float largest = std::max({std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])});
        if ((NeighbourWord(c) & CELL::kAdvectionMark) == 0 && largest < 1.0f)
            return;
        o[0] = o[1] = o[2] = 0.0f;
    }
    c.vx = c.frameVx;
    c.vy = c.frameVy;
    c.vz = c.frameVz;
    c.T = c.frameT;
    for (int i = 0; i < channelCount; ++i)
        first[i][cell] = second[i][cell];
    if (type == AdvectionType::kForwardTransfer && c.volume > 0.0f) {
        // Divide by the weight the cell received; in liquid mode the splatted
        // liquid stays an amount unless it was marked to be weighed.
        const float r = 1.0f / c.volume;
        c.vx *= r;
        c.vy *= r;
        c.vz *= r;
        if (!liquid || (NeighbourWord(c) & CELL::kLiquidCell) != 0)
            c.T *= r;
        for (int i = 0; i < channelCount; ++i)
            first[i][cell] *= r;
    }
    c.volume = 0.0f;
}
