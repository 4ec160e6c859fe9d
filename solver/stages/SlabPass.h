#pragma once

#include "foundation/IntPoint.h"
#include "solver/FluidCore.h"
#include "solver/stages/StageHelpers.h"

// The slab pass: every cell of the grid visited once, by all simulation
// threads together, for kernels that add into the cells around the one they
// visit.
//
// The grid is cut along its largest axis into blocks of at least 4 x reach
// slices (the last block takes the remainder), and each block into a first
// and a second half of at least 2 x reach slices. All threads visit the first
// halves of their blocks, meet at the midway barrier, then visit the second
// halves. Two halves visited at the same time are thus at least 2 x reach
// slices apart, also across a wrapping seam, so a kernel that writes no
// farther than reach slices from its cell never meets another thread's
// writes. Because the blocks do not depend on the thread count and every
// cell's additions come from one half-block at a time, visited in a fixed
// order, the result is the same for any number of threads.
//
// The kernel may read only what the pass does not change. A thread without a
// block only meets the midway barrier.
struct SlabLayout {
    // The slab axis (the largest, lowest on ties) and the two others, the
    // innermost last.
    int axis;
    int middleAxis;
    int innerAxis;
    int32_t slices;
    int32_t blockWidth;
    int32_t blockCount;
    // This thread's blocks [firstBlock, endBlock).
    int32_t firstBlock;
    int32_t endBlock;

    // reach: how many slices from its cell a kernel writes, at least 1.
    static SlabLayout For(const CFluidCore& core, int thread, int reach);

    // The slices [first, end) of one half (0 or 1) of a block.
    void Half(int32_t block, int half, int32_t& first, int32_t& end) const;
};

// visit(cell, position) for every cell of the thread's slab halves; the
// stop flag is tested before every cell. Thread -1 visits the whole grid
// alone and meets no barrier. Returns the stop flag.
template <typename Visit>
bool SlabPass(CFluidCore& core, int thread, int reach, Visit&& visit)
{
    const SlabLayout layout = SlabLayout::For(core, thread, reach);
    const IntPoint& size = core.gridSize;
    const int32_t middleCount = AxisComponent(size, layout.middleAxis);
    const int32_t innerCount = AxisComponent(size, layout.innerAxis);
    for (int half = 0; half < 2; ++half) {
        for (int32_t block = layout.firstBlock; block < layout.endBlock; ++block) {
            int32_t first, end;
            layout.Half(block, half, first, end);
            IntPoint position(0, 0, 0);
            for (int32_t slice = first; slice < end; ++slice) {
                SetAxisComponent(position, layout.axis, slice);
                for (int32_t m = 0; m < middleCount; ++m) {
                    SetAxisComponent(position, layout.middleAxis, m);
                    for (int32_t i = 0; i < innerCount; ++i) {
                        if (core.Stopped())
                            return true;
                        SetAxisComponent(position, layout.innerAxis, i);
                        visit(position.LinearIndex(size), position);
                    }
                }
            }
        }
        if (half == 0 && StageBarrier(core, thread))
            return true;
    }
    return core.Stopped();
}
