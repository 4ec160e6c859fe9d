/*
 * Gives the particle systems their default channel access, append and split of work among threads.
 * Everything goes through the virtual GetCount, Resize and GetParticle, so a derived class
 * supplies the storage. Age is not stored: it is worked out from the birth time and the current
 * time in both directions.
 */
#include "solver/particles/ParticleSystem.h"

#include <cstring>

#include "foundation/cache/ParticleChannel.h"

bool CFluidCore::ParticleSystem::GetChannel(int index, int channel, void* out)
{
    BaseParticle* p = GetParticle(index);
    if (channel == ParticleChannel::kAge && (Delivers(channel) || BackupFrame())) {
        const float age = Now() - p->birthTime;
        std::memcpy(out, &age, sizeof age);
        return true;
    }
    // Ids are an output option only; a restart does not need them to match.
    if (channel == ParticleChannel::kId && Delivers(channel)) {
        std::memcpy(out, &p->id, sizeof p->id);
        return true;
    }
    return false;
}

void CFluidCore::ParticleSystem::SetChannel(int index, int channel, const void* value)
{
    if (value == nullptr)
        return;
    BaseParticle* p = GetParticle(index);
    switch (channel) {
    case ParticleChannel::kPosition:
        std::memcpy(p->position, value, sizeof p->position);
        break;
    case ParticleChannel::kAge: {
        float age;
        std::memcpy(&age, value, sizeof age);
        p->birthTime = Now() - age;
        break;
    }
    case ParticleChannel::kId:
        std::memcpy(&p->id, value, sizeof p->id);
        break;
    default:
        break;
    }
}

// Needs a Resize that really grows the storage, as the one in the base class does nothing. Birth
// time and id stay as Resize left them.
int CFluidCore::ParticleSystem::AddParticle(const GlimraUtils::Vector& position, uint32_t*, float)
{
    const int n = GetCount();
    Resize(n + 1);
    BaseParticle* p = GetParticle(n);
    p->position[0] = position.x;
    p->position[1] = position.y;
    p->position[2] = position.z;
    return n;
}

CFluidCore::ParticleSystem::Range CFluidCore::ParticleSystem::ThreadRange(int thread, int total) const
{
    const int n = core.ThreadCount();
    // A negative thread stands for a call without a team and takes everything.
    if (thread < 0 || thread >= n)
        return {0, thread < 0 ? total : 0};
    // The same single-precision ends as SplitRangeAmongThreads.
    const float share = float(total) / float(n);
    // Ten particles on three threads split as 3, 3 and 4. The last end is total itself, so
    // rounding cannot drop a particle.
    const int first = thread == 0 ? 0 : int(float(thread) * share);
    const int end = thread == n - 1 ? total : int(float(thread + 1) * share);
    return {first, end - first};
}
