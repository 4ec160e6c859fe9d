#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/IntPoint.h"
#include "solver/ClaimCounter.h"
#include "solver/FluidCore.h"
#include "solver/stages/StageHelpers.h"

// The slab pass: every cell of the grid visited once, by all simulation
// threads together, for kernels that add into the cells around the one they
// visit.
//
// The grid is cut into tiles of whole x rows: blocks of z slices and, when z
// alone gives too few blocks to keep every thread busy, blocks of y rows
// within them. The blocks of an axis are coloured 0, 1, ..., K - 1 in turn,
// their count a multiple of K, and every block is at least 2 x reach / (K - 1)
// slices wide, so two blocks of one colour are at least 2 x reach slices
// apart, also across a wrapping seam. A tile's phase is the pair of its
// colours; the phases run one after the other, split by barriers, and the
// tiles of one phase are shared among the threads. A kernel that writes no
// farther than reach slices from its cell thus never meets another thread's
// writes. The tiles do not depend on the thread count, and every cell's
// additions come from one tile at a time, in phase order and, within a tile,
// in the fixed cell order (x fastest), so the result is the same for any
// number of threads.
//
// The kernel may read only what the pass does not change. A thread without a
// tile in a phase only meets its barrier.
struct SlabLayout {
    // The blocks of one tiled axis.
    struct Blocks {
        int32_t slices = 0;
        int32_t count = 1;
        int32_t colours = 1;
        // First slice of block b; block count ends at slices.
        int32_t Start(int32_t b) const { return int32_t(int64_t(b) * slices / count); }
        // Blocks of one colour.
        int32_t PerColour() const { return count / colours; }
    };
    Blocks z;
    Blocks y;

    // reach: how many slices from its cell a kernel writes, at least 1.
    static SlabLayout For(const IntPoint& size, int reach);

    int32_t PhaseCount() const { return z.colours * y.colours; }
    int32_t TilesPerPhase() const { return z.PerColour() * y.PerColour(); }
    // The slices [first, end) of tile k of phase along z and along y.
    void Tile(int32_t phase, int32_t k, int32_t zRange[2], int32_t yRange[2]) const;
};

namespace slab {

// visitRow(row, y, z) for the rows of tile k of phase whose slice keep(z)
// accepts; the stop flag is tested before every row. Returns the stop flag.
template <typename Keep, typename VisitRow>
bool ForTileRows(CFluidCore& core, const SlabLayout& layout, int32_t phase, int32_t k, Keep keep, VisitRow visitRow)
{
    const IntPoint& size = core.gridSize;
    int32_t zRange[2], yRange[2];
    layout.Tile(phase, k, zRange, yRange);
    for (int32_t z = zRange[0]; z < zRange[1]; ++z) {
        if (!keep(z))
            continue;
        for (int32_t y = yRange[0]; y < yRange[1]; ++y) {
            if (core.Stopped())
                return true;
            visitRow((z * size.y + y) * size.x, y, z);
        }
    }
    return false;
}

// The receiving cells of a gather cut into claims: two per thread, so that a
// thread on a busy core takes fewer. Runs of whole slices where there are
// enough of them, since a kernel's additions around a point spread over two
// slices and a slice shared by two runs is visited by both; else runs of x
// rows.
struct ReceiverRuns {
    ReceiverRuns(const IntPoint& size, int threads)
    {
        const int64_t slices = std::max(size.z, 1), rows = std::max<int64_t>(int64_t(size.y) * slices, 1);
        const int64_t wanted = 2 * int64_t(std::max(threads, 1));
        const bool bySlice = slices >= wanted;
        units = bySlice ? slices : rows;
        unitCells = bySlice ? int64_t(size.x) * size.y : size.x;
        count = int32_t(std::min(wanted, units));
    }
    // The first cell of claim c; claim count ends at the grid's end.
    int32_t FirstCell(int32_t c) const { return int32_t(c * units / count * unitCells); }

    int64_t units;
    int64_t unitCells;
    int32_t count;
};

// Whether slice z lies within reach slices of the slices lowest to highest,
// around the grid when z wraps.
bool WithinReach(const CFluidCore& core, int32_t z, int32_t lowest, int32_t highest, int reach);

}  // namespace slab

// visit(cell, position) for every cell of the thread's tiles; the stop flag
// is tested before every row. Thread -1 visits the whole grid alone and meets
// no barrier. Returns the stop flag.
template <typename Visit>
bool SlabPass(CFluidCore& core, int thread, int reach, Visit&& visit)
{
    const IntPoint& size = core.gridSize;
    const SlabLayout layout = SlabLayout::For(size, reach);
    const int32_t threads = thread < 0 ? 1 : core.ThreadCount();
    const int32_t first = thread < 0 ? 0 : thread;
    const auto everySlice = [](int32_t) { return true; };
    for (int32_t phase = 0; phase < layout.PhaseCount(); ++phase) {
        for (int32_t k = first; k < layout.TilesPerPhase(); k += threads) {
            if (slab::ForTileRows(core, layout, phase, k, everySlice, [&](int32_t row, int32_t y, int32_t z) {
                    for (int32_t x = 0; x < size.x; ++x)
                        visit(row + x, IntPoint(x, y, z));
                }))
                return true;
        }
        if (phase + 1 < layout.PhaseCount() && StageBarrier(core, thread))
            return true;
    }
    return core.Stopped();
}

// The additions of SlabPass with every thread at work on any cross-section,
// and no barrier: the receiving cells are cut into runs of whole slices or
// rows that the threads claim. For its run [first, end) a thread calls visitRow(row,
// first, end) for every x row within reach slices of the run (row: its first
// cell), in the order SlabPass visits them on one thread, and the kernel
// visits the row's cells in rising x and adds only into cells of the run. Every cell thus receives its additions in the
// one-thread order, whoever claims it. The kernel may read only what the pass does not change (other than what it adds
// to its own run). Thread -1 takes every run. Returns the stop flag.
template <typename VisitRow>
bool SlabGather(CFluidCore& core, int thread, int reach, ClaimCounter& claims, VisitRow&& visitRow)
{
    const IntPoint& size = core.gridSize;
    const SlabLayout layout = SlabLayout::For(size, reach);
    const slab::ReceiverRuns runs(size, thread < 0 ? 1 : core.ThreadCount());
    const int32_t sliceCells = size.x * size.y;
    for (int32_t c = claims.First(thread); c < runs.count; c = claims.After(thread, c)) {
        const int32_t first = runs.FirstCell(c), end = runs.FirstCell(c + 1);
        if (first == end)
            continue;
        const int32_t lowest = first / sliceCells, highest = (end - 1) / sliceCells;
        const auto nearRun = [&](int32_t z) { return slab::WithinReach(core, z, lowest, highest, reach); };
        for (int32_t phase = 0; phase < layout.PhaseCount(); ++phase) {
            for (int32_t k = 0; k < layout.TilesPerPhase(); ++k) {
                if (slab::ForTileRows(core, layout, phase, k, nearRun,
                                      [&](int32_t row, int32_t, int32_t) { visitRow(row, first, end); }))
                    return true;
            }
        }
    }
    return core.Stopped();
}
