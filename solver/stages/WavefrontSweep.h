#pragma once

#include <algorithm>

#include "solver/FluidCore.h"
#include "solver/OwnCpu.h"
#include "solver/stages/StageHelpers.h"

// In-place (Gauss-Seidel) sweeps of a kernel over the grid, run by the
// simulation threads together as a pipelined wavefront over the z slices,
// with the result of one thread sweeping the grid alone.
//
// Forward, each thread claims the next few slices in rising z whenever it is
// free and sweeps their rows in rising y, cells in rising x; backward mirrors
// every order. A row starts only when the slice before it (in sweep order)
// has finished that row and the next one, so the kernel may touch the rows
// y - 1 to y + 1 of its own slice, y - 1 and y of the slice before and y and
// y + 1 of the slice after (any x, in sweep order), and sees them exactly as
// a single thread would. Within a claim one thread sweeps the slices as a
// skewed wavefront, each slice kRowLead rows behind the one before it;
// between claims each slice keeps a row counter that starts at -2. Claims
// are taken in sweep order, so the slice a thread waits for is always being
// swept. The counter of a claim's last slice is published after every row,
// and waiters spin on it (a row is about a microsecond of work, too short
// for a sleep and a wake-up) before they sleep on it until the next
// publication.
//
// A pipeline stalls behind any of its threads that loses its core, so the
// sweeps of a stage take on no more threads than there are free cores, nor
// more than they have claims in flight: that crew meets between the sweeps,
// the others wait at the stage's closing barrier. When the last count found
// a free core for every thread (the other work, if any, is of lower
// priority), each crew thread keeps a processor of its own for the stage's
// sweeps (solver/OwnCpu.h), and spins on its waits for longer: no other
// thread of the crew needs that processor. Which thread sweeps a slice
// changes nothing in the result.
//
// Across a wrapping seam in y or z a kernel reaches rows or slices that the
// pipeline does not order, so the cells on such a seam (y = 0 and ny - 1 when
// y wraps, z = 0 and nz - 1 when z wraps) are left out of the pipeline and
// swept afterwards by one thread, in sweep order. Every cell is visited once
// per sweep, in an order that does not depend on the thread count.

// The pipeline's per-slice bookkeeping; for the template below.
namespace wavefront {

// A thread of a stage's sweeps: its index (-1 for a lone caller), the crew
// barrier's count it last reached, and how long it spins on a wait before
// it sleeps.
struct Member {
    int thread = -1;
    uint32_t crewArrivals = 0;
    int64_t spinNs = 0;
};

// Thread 0 (or a lone caller) sets the crew of a stage's sweeps; then all
// meet, and the member takes the crew's first arrival count. Returns the
// stop flag.
bool Begin(CFluidCore& core, Member& member);
// Whether thread sweeps slices in this stage; a lone caller always does.
bool TakesPart(const CFluidCore& core, int thread);
// Whether the crew thread sweeps beside others on a processor of its own.
bool KeepsOwnCpu(const CFluidCore& core, int thread);
// The member's spin before it sleeps on a wait, on a processor of its own
// or not.
void SetSpin(Member& member, bool ownCpu);
// Thread 0 (or a lone caller) sizes and resets the slice counters and the
// claims before a sweep; false, with the stop requested, when it cannot.
bool ResetSlices(CFluidCore& core);
// The crew's threads meet; the member's arrival count moves on. Returns the
// stop flag.
bool CrewBarrier(CFluidCore& core, Member& member);
// A crew thread that stops wakes the rest of the crew at their barrier.
void LeaveCrew(CFluidCore& core);
// Waits until slice has finished rows rows plus the two after them. Returns
// the stop flag.
bool WaitForRows(CFluidCore& core, const Member& member, int slice, int rows);
// Row index (in sweep order) of slice is done.
void FinishRow(CFluidCore& core, int slice, int row);
// Every row of slice is done, or the sweep stopped inside it: either way
// the thread waiting on it must not wait any longer.
void FinishSlice(CFluidCore& core, int slice);
// Rows a slice runs behind the one before it: the kernel reaches one row
// into the neighbouring slices.
constexpr int kRowLead = 2;
// Consecutive slices a thread claims at once, away from the sweep's ends.
int SlicesPerClaim(const CFluidCore& core);

// The claims of a sweep, in sweep order: depth slices each, save at the two
// ends of the sweep, where they grow 1, 2, ... up to depth and shrink back.
// A claim's first slice starts only once the claim before has begun its
// last, a wait that grows with the square of the depth: short claims set
// the whole crew to work quickly and let it finish together, deep ones hand
// fewer slices over between cores.
class ClaimLayout {
public:
    ClaimLayout(int slices, int depth);
    int Count() const { return 2 * ramp_ + middleClaims_; }
    // First slice (in sweep order) of claim c; First(Count()) is the slice count.
    int First(int c) const;

private:
    int slices_;
    int ramp_;  // claims of 1 to depth - 1 slices at each end
    int rampSlices_;
    int middleClaims_;
};

// Whether the cells of row y in slice z lie on a wrapping seam.
bool OnSeam(const CFluidCore& core, int y, int z);
bool HasSeams(const CFluidCore& core);

// How far ahead of the kernel, in cells, a claim's row asks for the next
// slice's row: a line from memory or another core arrives in time, and the
// lines asked for stay in the first-level cache until the kernel comes.
constexpr int kCellsAhead = 16;

// Asks for the cache line of cell with intent to write: the kernels write
// the next slice's cells, and a line fetched shared would be fetched again
// for the write.
inline void PrefetchForWrite(const CFluidCore::CELL& cell)
{
#if defined(__x86_64__) || defined(__i386__)
    asm("prefetchw %0" : : "m"(cell));
#else
    __builtin_prefetch(&cell, 1, 3);
#endif
}

// Calls kernel on the cells of one row in sweep order. With asksAhead it
// also asks for the same row of the next slice in sweep order, which the
// kernels write and no earlier row of the claim has touched: a claim's rows
// jump from slice to slice, and the processor's own prefetch loses them. A
// lone thread reads the next slice as one stream and is left to it.
template <typename Kernel>
void SweepRow(const CFluidCore& core, int y, int z, bool forward, bool asksAhead, Kernel& kernel)
{
    const int nx = core.gridSize.x, sliceCells = nx * core.gridSize.y;
    const int rowStart = z * sliceCells + y * nx;
    const int next = forward ? z + 1 : z - 1;
    const int asked = asksAhead && next >= 0 && next < core.gridSize.z ? nx - kCellsAhead : 0;
    const CFluidCore::CELL* nextRow = asked > 0 ? core.cells + next * sliceCells + y * nx : nullptr;
    for (int i = 0; i < nx; ++i) {
        if (i < asked)
            PrefetchForWrite(nextRow[forward ? i + kCellsAhead : nx - 1 - kCellsAhead - i]);
        kernel(rowStart + (forward ? i : nx - 1 - i));
    }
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
                SweepRow(core, y, z, forward, false, kernel);
        }
    }
    return false;
}

// Slices first to first + count - 1 (in sweep order) by one thread, as a
// skewed wavefront: each slice kRowLead rows behind the one before it, so
// every row finds the rows it depends on done, as in the pipeline. Only the
// first slice waits, on another thread's slice; only the last publishes.
// Returns the stop flag.
template <typename Kernel>
bool SweepClaim(CFluidCore& core, const Member& member, int first, int count, bool forward, Kernel& kernel)
{
    const int ny = core.gridSize.y, nz = core.gridSize.z;
    auto sliceZ = [&](int k) { return forward ? k : nz - 1 - k; };
    const int last = sliceZ(first + count - 1);
    const bool asksAhead = member.thread >= 0 && core.sweepCrew.threads > 1;
    for (int step = 0; step < ny + kRowLead * (count - 1); ++step) {
        // Slice b of the claim sweeps row step - kRowLead * b, when it has one.
        const int lowest = step < ny ? 0 : (step - ny) / kRowLead + 1;
        const int highest = std::min(count - 1, step / kRowLead);
        for (int b = lowest; b <= highest; ++b) {
            const int j = step - kRowLead * b, k = first + b;
            if (b == 0 && k > 0 ? WaitForRows(core, member, sliceZ(k - 1), j) : core.Stopped()) {
                FinishSlice(core, last);
                return true;
            }
            const int y = forward ? j : ny - 1 - j, z = sliceZ(k);
            if (!OnSeam(core, y, z))
                SweepRow(core, y, z, forward, asksAhead, kernel);
            if (b == count - 1)
                FinishRow(core, z, j);
        }
    }
    FinishSlice(core, last);
    return false;
}

// The claims of one sweep, taken one after another until none is left.
// Returns the stop flag.
template <typename Kernel>
bool SweepSlices(CFluidCore& core, const Member& member, bool forward, Kernel& kernel)
{
    const ClaimLayout layout(core.gridSize.z, SlicesPerClaim(core));
    const int thread = member.thread;
    for (int c = core.sliceClaims.First(thread); c < layout.Count(); c = core.sliceClaims.After(thread, c)) {
        const int first = layout.First(c);
        if (SweepClaim(core, member, first, layout.First(c + 1) - first, forward, kernel))
            return true;
    }
    return false;
}

// One sweep by a crew thread, its seams by thread 0 after the crew has met.
// Returns the stop flag.
template <typename Kernel>
bool SweepOnce(CFluidCore& core, Member& member, bool forward, Kernel& kernel)
{
    const bool first = member.thread <= 0;
    if (first && !ResetSlices(core))
        return true;
    if (CrewBarrier(core, member) || SweepSlices(core, member, forward, kernel) || CrewBarrier(core, member))
        return true;
    return first && HasSeams(core) && SweepSeams(core, forward, kernel);
}

}  // namespace wavefront

// sweeps sweeps, sweep i forward when forward(i) holds, else backward;
// kernel(cell) for every cell. Every thread calls it; thread -1 sweeps alone
// without barriers. All threads have met when it returns. Returns the stop
// flag; a thread that sees it returns at once.
template <typename Direction, typename Kernel>
bool WavefrontSweeps(CFluidCore& core, int thread, int sweeps, Direction forward, Kernel&& kernel)
{
    wavefront::Member member{thread};
    if (wavefront::Begin(core, member))
        return true;
    if (wavefront::TakesPart(core, thread)) {
        const OwnCpu cpu(core.sweepCrew.cpus, wavefront::KeepsOwnCpu(core, thread));
        wavefront::SetSpin(member, cpu.Held());
        for (int i = 0; i < sweeps; ++i) {
            if (wavefront::SweepOnce(core, member, forward(i), kernel)) {
                wavefront::LeaveCrew(core);
                return true;
            }
        }
    }
    return core.Stopped() || StageBarrier(core, thread);
}

// One sweep, forward or backward.
template <typename Kernel>
bool WavefrontSweep(CFluidCore& core, int thread, bool forward, Kernel&& kernel)
{
    return WavefrontSweeps(core, thread, 1, [forward](int) { return forward; }, kernel);
}
