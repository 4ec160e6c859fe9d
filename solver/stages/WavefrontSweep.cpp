#include "solver/stages/WavefrontSweep.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "solver/CpuRelax.h"
#include "solver/FreeCores.h"

namespace wavefront {

namespace {

// Rows a slice is ahead of the one after it: the kernel's reach into the
// neighbouring slices is one row either way.
constexpr int kRowLead = 2;
// Rows finished between two publications of a slice's counter: fewer
// cache-line transfers to the waiting thread, at a few rows of extra lag.
constexpr int kPublishEvery = 4;
// Spins (tens of microseconds, a few published batches) before a waiter
// sleeps: on a loaded machine the thread it waits for may need this core.
constexpr int kSpinsBeforeSleep = 2000;
// What a slice's counter holds once its thread left it on a stop: above any
// row count, so that no waiter sleeps on it again.
constexpr int32_t kAbandoned = INT32_MAX;

// Slices sized to nz with every counter at -2, no waiter and none claimed;
// false when they could not be had.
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
        core.slices[z].waiters.store(0, std::memory_order_relaxed);
    }
    return true;
}

}  // namespace

int SweepThreads(const IntPoint& gridSize, int threads, int freeProcessors)
{
    // Each slice runs kRowLead rows behind the one before it.
    const int inFlight = std::min(gridSize.z, std::max(1, gridSize.y / kRowLead));
    return std::max(1, std::min({threads, freeProcessors, inFlight}));
}

bool Begin(CFluidCore& core, int thread)
{
    if (thread <= 0) {
        ResetSlices(core);
        const int threads = thread < 0 ? 1 : core.ThreadCount();
        const int free = threads > 1 ? (core.freeCores ? core.freeCores() : SystemFreeCores()) : 1;
        core.sweepThreads = SweepThreads(core.gridSize, threads, free);
    }
    return StageBarrier(core, thread);
}

// A waiter spins, then sleeps on the counter itself until a publication
// changes it. The waiter count and the counter are both sequentially
// consistent, so either the publisher sees the waiter and wakes it or the
// waiter sees the new count before it sleeps.
bool WaitForRows(CFluidCore& core, int slice, int rows)
{
    CFluidCore::SliceSignal& signal = core.slices[slice];
    int32_t done = signal.rowsDone.load(std::memory_order_acquire);
    for (int spins = 0; done < rows && spins < kSpinsBeforeSleep; ++spins) {
        if (core.Stopped())
            return true;
        CpuRelax();
        done = signal.rowsDone.load(std::memory_order_acquire);
    }
    while (done < rows) {
        if (core.Stopped())
            return true;
        signal.waiters.fetch_add(1);
        done = signal.rowsDone.load();
        if (done < rows)
            signal.rowsDone.wait(done);
        signal.waiters.fetch_sub(1, std::memory_order_relaxed);
        done = signal.rowsDone.load(std::memory_order_acquire);
    }
    return done == kAbandoned;
}

namespace {

void Publish(CFluidCore::SliceSignal& signal, int32_t rowsDone)
{
    signal.rowsDone.store(rowsDone);
    if (signal.waiters.load() > 0)
        signal.rowsDone.notify_all();
}

}  // namespace

bool Abandon(CFluidCore& core, int slice)
{
    Publish(core.slices[slice], kAbandoned);
    return true;
}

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
