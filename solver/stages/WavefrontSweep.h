#pragma once

#include "solver/FluidCore.h"
#include "solver/stages/StageHelpers.h"

// One in-place (Gauss-Seidel) sweep of a kernel over the grid, run by the
// simulation threads together as a pipelined wavefront over the z slices,
// with the result of one thread sweeping the grid alone.
//
// Forward, each thread claims the next slice in rising z whenever it is free
// and sweeps its rows in rising y, cells in rising x; backward mirrors every
// order. Each slice keeps a row counter that starts at -2; a row starts only
// when the slice before it (in sweep order) has finished that row and the
// next one, so the kernel may touch the cells of its own and the two adjacent
// slices in the rows y - 1 to y + 1 (any x) and sees them exactly as a single
// thread would. Slices are claimed in sweep order, so the slice a thread
// waits for is always being swept. The counter is published after every row,
// and waiters spin on it (a row is about a microsecond of work, too short for
// a sleep and a wake-up) before they sleep on it until the next publication.
//
// A pipeline stalls behind any of its threads that loses its core, so a sweep
// takes on no more threads than there are free cores, nor more than it has
// slices in flight; the others wait at its closing barrier. Which thread
// sweeps a slice changes nothing in the result.
//
// Across a wrapping seam in y or z a kernel reaches rows or slices that the
// pipeline does not order, so the cells on such a seam (y = 0 and ny - 1 when
// y wraps, z = 0 and nz - 1 when z wraps) are left out of the pipeline and
// swept afterwards by one thread, in sweep order. Every cell is visited once
// per sweep, in an order that does not depend on the thread count.

// The pipeline's per-slice bookkeeping; for the template below.
namespace wavefront {

// Thread 0 (or a lone caller) sizes and resets the slice counters and sets
// the sweep's crew; then all meet. Returns the stop flag.
bool Begin(CFluidCore& core, int thread);
// Whether thread sweeps slices in this sweep; a lone caller always does.
bool TakesPart(const CFluidCore& core, int thread);
// Waits until slice has finished rows rows plus the two after them. Returns
// the stop flag.
bool WaitForRows(CFluidCore& core, int slice, int rows);
// Row index (in sweep order) of slice is done.
void FinishRow(CFluidCore& core, int slice, int row);
// Every row of slice is done, or the sweep stopped inside it: either way
// the thread waiting on it must not wait any longer.
void FinishSlice(CFluidCore& core, int slice);
// Whether the cells of row y in slice z lie on a wrapping seam.
bool OnSeam(const CFluidCore& core, int y, int z);
bool HasSeams(const CFluidCore& core);

// Calls kernel on the cells of one row in sweep order.
template <typename Kernel>
void SweepRow(const CFluidCore& core, int y, int z, bool forward, Kernel& kernel)
{
    const int nx = core.gridSize.x;
    const int rowStart = (z * core.gridSize.y + y) * nx;
    for (int i = 0; i < nx; ++i)
        kernel(rowStart + (forward ? i : nx - 1 - i));
}

// The seam cells, by one thread, in sweep order.
template <typename Kernel>
bool SweepSeams(CFluidCore& core, bool forward, Kernel& kernel)
{
    const int ny = core.gridSize.y, nz = core.gridSize.z;
    for (int k = 0; k < nz; ++k) {
        const int z = forward ? k : nz - 1 - k;
        for (int j = 0; j < ny; ++j) {
            if (core.Stopped())
                return true;
            const int y = forward ? j : ny - 1 - j;
            if (OnSeam(core, y, z))
                SweepRow(core, y, z, forward, kernel);
        }
    }
    return false;
}

// The pipelined slices of one sweep, claimed one after another until none
// is left. Returns the stop flag.
template <typename Kernel>
bool SweepSlices(CFluidCore& core, int thread, bool forward, Kernel& kernel)
{
    const int ny = core.gridSize.y, nz = core.gridSize.z;
    for (int k = core.sliceClaims.First(thread); k < nz; k = core.sliceClaims.After(thread, k)) {
        const int z = forward ? k : nz - 1 - k;
        const int upstream = forward ? z - 1 : z + 1;
        for (int j = 0; j < ny; ++j) {
            if (k > 0 ? WaitForRows(core, upstream, j) : core.Stopped()) {
                FinishSlice(core, z);
                return true;
            }
            const int y = forward ? j : ny - 1 - j;
            if (!OnSeam(core, y, z))
                SweepRow(core, y, z, forward, kernel);
            FinishRow(core, z, j);
        }
        FinishSlice(core, z);
    }
    return false;
}

}  // namespace wavefront

// One sweep, forward or backward; kernel(cell) for every cell. Every thread
// calls it; thread -1 sweeps alone without barriers. All threads have met
// when it returns. Returns the stop flag; a thread that sees it returns at
// once.
template <typename Kernel>
bool WavefrontSweep(CFluidCore& core, int thread, bool forward, Kernel&& kernel)
{
    if (wavefront::Begin(core, thread))
        return true;
    if (wavefront::TakesPart(core, thread) && wavefront::SweepSlices(core, thread, forward, kernel))
        return true;
    if (core.Stopped() || StageBarrier(core, thread))
        return true;
    if (!wavefront::HasSeams(core))
        return false;
    if (thread <= 0 && wavefront::SweepSeams(core, forward, kernel))
        return true;
    return StageBarrier(core, thread);
}
