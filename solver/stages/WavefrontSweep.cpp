#include "solver/stages/WavefrontSweep.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "solver/CpuRelax.h"

namespace wavefront {

namespace {

// Rows a slice is ahead of the one after it: the kernel's reach into the
// neighbouring slices is one row either way.
constexpr int kRowLead = 2;
// What an abandoned slice publishes; above every row count.
constexpr int32_t kAbandoned = INT32_MAX;
// Pauses (some tens of microseconds, a few dozen rows of the slice waited
// for) before a waiter sleeps: on a loaded machine the thread it waits for
// may need this core.
constexpr int kSpinsBeforeSleep = 2000;

// Slices sized to nz with every counter at -2, none asleep and none
// claimed; false when they could not be had.
bool ResetSlices(CFluidCore& core)
{
    const int nz = core.gridSize.z;
    if (core.sliceCount != nz || !core.slices) {
        core.slices.reset(new (std::nothrow) CFluidCore::SliceSignal[size_t(nz > 0 ? nz : 0)]);
        core.sliceCount = core.slices ? nz : 0;
        if (!core.slices && nz > 0) {
            LogPrintf("wavefront sweep: no memory for %d slice counters\n", nz);
            core.RequestStop();
            return false;
        }
    }
    core.sliceClaims.Reset();
    for (int z = 0; z < nz; ++z) {
        core.slices[z].rowsDone.store(-kRowLead, std::memory_order_relaxed);
        core.slices[z].sleeping.store(false, std::memory_order_relaxed);
    }
    return true;
}

// The counter and the sleeping flag are both sequentially consistent: either
// the publisher sees the flag, or the sleeper's last look sees the new
// count. The atomic wait itself compares the counter with the count seen, so
// a publication between that look and the sleep is not lost either. The
// publisher that wakes the sleeper takes the flag down, so the rows it
// publishes while the woken thread waits for a core cost no further wake-up.
void Publish(CFluidCore::SliceSignal& signal, int32_t rowsDone)
{
    signal.rowsDone.store(rowsDone);
    if (signal.sleeping.load() && signal.sleeping.exchange(false))
        signal.rowsDone.notify_all();
}

}  // namespace

bool Begin(CFluidCore& core, int thread)
{
    if (thread <= 0)
        ResetSlices(core);
    return StageBarrier(core, thread);
}

bool WaitForRows(CFluidCore& core, int slice, int rows, int& ready)
{
    CFluidCore::SliceSignal& signal = core.slices[slice];
    int32_t seen = signal.rowsDone.load(std::memory_order_acquire);
    for (int spins = 0; seen < rows && spins < kSpinsBeforeSleep; ++spins) {
        if (core.Stopped())
            return true;
        CpuRelax();
        seen = signal.rowsDone.load(std::memory_order_acquire);
    }
    while (seen < rows) {
        signal.sleeping.store(true);
        seen = signal.rowsDone.load();
        if (seen < rows)
            signal.rowsDone.wait(seen);
        seen = signal.rowsDone.load(std::memory_order_acquire);
    }
    ready = seen;
    return seen == kAbandoned || core.Stopped();
}

void FinishRow(CFluidCore& core, int slice, int row)
{
    if (row + 1 >= kRowLead)
        Publish(core.slices[slice], row + 1 - kRowLead);
}

void FinishSlice(CFluidCore& core, int slice)
{
    Publish(core.slices[slice], core.gridSize.y);
}

bool AbandonSlice(CFluidCore& core, int slice)
{
    Publish(core.slices[slice], kAbandoned);
    return true;
}

bool OnSeam(const CFluidCore& core, int y, int z)
{
    const IntPoint& n = core.gridSize;
    const bool ySeam = n.y > 1 && AxisWraps(core, 1) && (y == 0 || y == n.y - 1);
    const bool zSeam = n.z > 1 && AxisWraps(core, 2) && (z == 0 || z == n.z - 1);
    return ySeam || zSeam;
}

bool HasSeams(const CFluidCore& core)
{
    return (core.gridSize.y > 1 && AxisWraps(core, 1)) || (core.gridSize.z > 1 && AxisWraps(core, 2));
}

}  // namespace wavefront
