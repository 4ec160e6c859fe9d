#pragma once

#include <new>

#include "solver/FluidCore.h"

// Births particles of system, each by born(), within the step's memory
// budget and until a stop; false when the run stops instead, with the log
// saying why when memory ran short.
template <class Born>
bool BirthParticles(CFluidCore& core, IFluidCore::IParticleSystem& system, int births, Born born)
{
    if (births <= 0)
        return !core.Stopped();
    if (!core.ClaimBirths(system, births))
        return false;
    // The host's stop is asked once a block of births, as it costs a call.
    constexpr int kBirthsBetweenStopQuestions = 4096;
    try {
        for (int b = 0; b < births && !core.Stopped(); ++b) {
            if (b % kBirthsBetweenStopQuestions == kBirthsBetweenStopQuestions - 1 && core.HonourStopRequest())
                break;
            born();
        }
    } catch (const std::bad_alloc&) {
        core.FailBirths(system);
    }
    return !core.Stopped();
}
