#include "solver/FluidCore.h"

#include "foundation/AlignedAlloc.h"

std::atomic<CFluidCore*> CFluidCore::current{nullptr};

CFluidCore::CFluidCore(ISynchronizer* host) : synchronizer(host)
{
    if (host != nullptr)
        state.lastPhaseClock = host->Clock();
}

CFluidCore::~CFluidCore()
{
    FreeArrays();
    for (int i = 0; i < particleSystems.Count(); ++i)
        delete particleSystems[i];
    DeleteRigidBodyRegistrations();
    AlignedFree(randomTable);
    // Nothing may reach a destroyed solver through the process-wide pointer.
    CFluidCore* self = this;
    current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CFluidCore::FreeArrays()
{
    AlignedFree(cells);
    for (auto& set : channels) {
        for (float* array : set)
            AlignedFree(array);
    }
    for (float* array : wavelet)
        AlignedFree(array);
    AlignedFree(advectionWork);
    AlignedFree(liquidWork);
    // The advection frees its scratch itself; a run stopped inside it leaves
    // the scratch here.
    AlignedFree(advectionScratch);
    for (float* array : advectionChannelScratch)
        AlignedFree(array);
}
