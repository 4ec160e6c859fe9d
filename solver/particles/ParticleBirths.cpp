// The memory budget of a step's particle births. A source rate far past any
// use would otherwise birth tens of millions of particles a step, until an
// allocation fails in the middle of a step.
#include <climits>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/IFluidCore.h"
#include "foundation/cache/ParticleChannel.h"
#include "solver/FluidCore.h"

namespace {

// A birth's share of the particle arrays: the particle, its lifetime, and the
// growth of the arrays, which hold the old and the grown storage (a quarter
// more) at once.
constexpr uint64_t kBytesPerBirth = (sizeof(IFluidCore::BaseParticle) + sizeof(float)) * 9 / 4;
// Births leave a fifth of the available memory to the system, as the grid's
// preallocation does.
constexpr uint64_t kBirthShare = 80;
// What a frame stores of every particle at the least: its position.
constexpr uint64_t kStoredBytesPerParticle = ParticleChannel::Width(ParticleChannel::kPosition) * sizeof(float);

std::string BirthsOf(const CFluidCore::BirthBudget& budget, IFluidCore::IParticleSystem& system)
{
    return "a step of " + std::to_string(budget.births) + " particle births into \"" + system.GetName() + "\"";
}

}  // namespace

bool CFluidCore::ClaimBirths(IParticleSystem& system, int births)
{
    if (Stopped() || HonourStopRequest())
        return false;
    if (birthBudget.cycle != state.cycle)
        birthBudget = BirthBudget{state.cycle, 0, AvailableMemory() / 100 * kBirthShare, 0,
                                  freeDiskSpace ? freeDiskSpace() : UINT64_MAX};
    birthBudget.births += births;
    birthBudget.bytesClaimed += uint64_t(births) * kBytesPerBirth;
    if (birthBudget.bytesClaimed > birthBudget.bytesAllowed || int64_t(system.GetCount()) + births > INT_MAX) {
        FailBirths(system);
        return false;
    }
    const uint64_t frameBytes = uint64_t(StoredParticleCount() + births) * kStoredBytesPerParticle;
    if (frameBytes > birthBudget.diskFree) {
        LogPrintf(
            "Terminating... not enough disk space: %s makes frames of at least %llu MB, %llu MB are free "
            "where the frames go\n",
            BirthsOf(birthBudget, system).c_str(), (unsigned long long)((frameBytes + (1 << 20) - 1) >> 20),
            (unsigned long long)(birthBudget.diskFree >> 20));
        RequestStop();
        return false;
    }
    return true;
}

bool CFluidCore::HonourStopRequest()
{
    if (!stopRequested || !stopRequested())
        return false;
    RequestStop();
    return true;
}

int64_t CFluidCore::StoredParticleCount()
{
    int64_t count = 0;
    for (int i = 0; i < GetParticleSystemCount(); ++i)
        count += GetParticleSystem(i)->GetCount();
    return count;
}

void CFluidCore::FailBirths(IParticleSystem& system)
{
    LogMemoryShortage(BirthsOf(birthBudget, system), birthBudget.bytesClaimed);
    RequestStop();
}
