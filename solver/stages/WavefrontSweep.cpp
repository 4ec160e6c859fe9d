#include "solver/stages/WavefrontSweep.h"

#include <atomic>
#include <memory>
#include <new>

#include "foundation/Log.h"

namespace wavefront {

namespace {

// Rows a slice is ahead of the one after it: the kernel's reach into the
// neighbouring slices is one row either way.
constexpr int kRowLead = 2;
constexpr int kWaitMilliseconds = 1;

// Slices sized to nz with every counter at -2 and every event clear; false
// when they could not be had.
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
    for (int z = 0; z < nz; ++z) {
        core.slices[z].rowsDone.store(-kRowLead, std::memory_order_relaxed);
        core.slices[z].rowFinished.Reset();
    }
    return true;
}

}  // namespace

bool Begin(CFluidCore& core, int thread)
{
    if (thread <= 0)
        ResetSlices(core);
    return StageBarrier(core, thread);
}

bool WaitForRows(CFluidCore& core, int slice, int rows)
{
    CFluidCore::SliceSignal& signal = core.slices[slice];
    while (signal.rowsDone.load(std::memory_order_acquire) < rows) {
        if (core.Stopped())
            return true;
        // A signal missed between the test and the wait costs one timeout.
        signal.rowFinished.WaitFor(kWaitMilliseconds);
    }
    return false;
}

void FinishRow(CFluidCore& core, int slice)
{
    CFluidCore::SliceSignal& signal = core.slices[slice];
    signal.rowsDone.fetch_add(1, std::memory_order_release);
    signal.rowFinished.Set();
}

void FinishSlice(CFluidCore& core, int slice)
{
    CFluidCore::SliceSignal& signal = core.slices[slice];
    signal.rowsDone.store(core.gridSize.y, std::memory_order_release);
    signal.rowFinished.Set();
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
