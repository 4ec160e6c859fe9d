#include "solver/stages/WavefrontSweep.h"

#include <atomic>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "solver/CpuRelax.h"

namespace wavefront {

namespace {

// Rows a slice is ahead of the one after it: the kernel's reach into the
// neighbouring slices is one row either way.
constexpr int kRowLead = 2;
// Rows finished between two publications of a slice's counter: fewer
// cache-line transfers to the waiting thread, at a few rows of extra lag.
constexpr int kPublishEvery = 8;
// Spins (tens of microseconds, a few published batches) before a waiter
// sleeps: on a loaded machine the thread it waits for may need this core.
constexpr int kSpinsBeforeSleep = 2000;
constexpr int kSleepMilliseconds = 1;

// Slices sized to nz with every counter at -2, every event clear and none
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

// The sleeping flag and the counter are both sequentially consistent, so
// either the publisher sees the flag or the sleeper sees the new count; a
// wake-up lost any other way costs one timeout.
bool WaitForRows(CFluidCore& core, int slice, int rows)
{
    CFluidCore::SliceSignal& signal = core.slices[slice];
    for (int spins = 0; signal.rowsDone.load(std::memory_order_acquire) < rows; ++spins) {
        if (core.Stopped())
            return true;
        if (spins < kSpinsBeforeSleep) {
            CpuRelax();
            continue;
        }
        signal.sleeping.store(true);
        if (signal.rowsDone.load() < rows)
            signal.rowFinished.WaitFor(kSleepMilliseconds);
        signal.sleeping.store(false, std::memory_order_relaxed);
    }
    return false;
}

namespace {

void Publish(CFluidCore::SliceSignal& signal, int32_t rowsDone)
{
    signal.rowsDone.store(rowsDone);
    if (signal.sleeping.load())
        signal.rowFinished.Set();
}

}  // namespace

void FinishRow(CFluidCore& core, int slice, int row)
{
    if ((row + 1) % kPublishEvery == 0)
        Publish(core.slices[slice], row + 1 - kRowLead);
}

void FinishSlice(CFluidCore& core, int slice)
{
    Publish(core.slices[slice], core.gridSize.y);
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
