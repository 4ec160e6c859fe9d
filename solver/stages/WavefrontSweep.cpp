#include "solver/stages/WavefrontSweep.h"

#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "foundation/Log.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace wavefront {

namespace {

// Rows a slice is ahead of the one after it: the kernel's reach into the
// neighbouring slices is one row either way.
constexpr int kRowLead = 2;
// Rows finished between two publications of a slice's counter: fewer
// cache-line transfers to the waiting thread, at a few rows of extra lag.
constexpr int kPublishEvery = 8;
// Spins before a waiter starts yielding its core to other work.
constexpr int kSpinsBeforeYield = 256;

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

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
    for (int z = 0; z < nz; ++z)
        core.slices[z].rowsDone.store(-kRowLead, std::memory_order_relaxed);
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
    const std::atomic<int32_t>& done = core.slices[slice].rowsDone;
    for (int spins = 0; done.load(std::memory_order_acquire) < rows; ++spins) {
        if (core.Stopped())
            return true;
        // On a loaded machine the upstream thread may need this core.
        if (spins < kSpinsBeforeYield)
            CpuRelax();
        else
            std::this_thread::yield();
    }
    return false;
}

void FinishRow(CFluidCore& core, int slice, int row)
{
    if ((row + 1) % kPublishEvery == 0)
        core.slices[slice].rowsDone.store(row + 1 - kRowLead, std::memory_order_release);
}

void FinishSlice(CFluidCore& core, int slice)
{
    core.slices[slice].rowsDone.store(core.gridSize.y, std::memory_order_release);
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
