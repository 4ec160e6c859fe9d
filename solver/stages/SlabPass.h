#pragma once

#include <cstdint>

#include "foundation/IntPoint.h"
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
    for (int32_t phase = 0; phase < layout.PhaseCount(); ++phase) {
        for (int32_t k = first; k < layout.TilesPerPhase(); k += threads) {
            int32_t zRange[2], yRange[2];
            layout.Tile(phase, k, zRange, yRange);
            for (int32_t z = zRange[0]; z < zRange[1]; ++z) {
                for (int32_t y = yRange[0]; y < yRange[1]; ++y) {
                    if (core.Stopped())
                        return true;
                    const int32_t row = (z * size.y + y) * size.x;
                    for (int32_t x = 0; x < size.x; ++x)
                        visit(row + x, IntPoint(x, y, z));
                }
            }
        }
        if (phase + 1 < layout.PhaseCount() && StageBarrier(core, thread))
            return true;
    }
    return core.Stopped();
}
