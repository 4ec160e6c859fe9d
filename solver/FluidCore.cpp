/*
 * Sets up the solver core with its host link and, on destruction, frees the grid arrays, particle
 * systems and body registrations.
 */
#include "solver/FluidCore.h"

#include "foundation/AlignedAlloc.h"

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
}

void CFluidCore::FreeArrays()
{
    AlignedFree(cells);
    // The loops free through pointer copies, so the members keep stale addresses; call this only
    // as the object dies.
    for (auto& set : channels) {
        for (float* array : set)
            AlignedFree(array);
    }
    for (float* array : wavelet)
        AlignedFree(array);
    AlignedFree(advectionWork);
    AlignedFree(liquidWork);
    ReleaseAdvectionScratch();
}
