/*
 * Answers questions about the particles alive at a time, where a particle lives from its birth up
 * to, but not including, its death. Update caches the indices of the living for one time. Count
 * and BornIndex use that cache while the time and the number of particles still match, and
 * otherwise scan the list.
 */
#include "platform/maxsdk/sdk/ParticleSystem.h"

#include <cstddef>

void* ParticleSystemObject::GetInterface(ULONG id)
{
    return id == I_PARTICLEOBJ ? static_cast<ParticleObject*>(this) : nullptr;
}

void* ParticleSystemObject::GetInterface(const Interface_ID& id)
{
    return id == PARTICLEOBJECTEXT_INTERFACE ? static_cast<IParticleObjectExt*>(this) : nullptr;
}

int ParticleSystemObject::NumParticles() { return Count(time_); }

void ParticleSystemObject::Update(TimeValue t)
{
    time_ = t;
    alive_.clear();
    for (size_t k = 0; k < particles.size(); ++k)
        if (particles[k].birth <= t && t < particles[k].death)
            alive_.push_back(static_cast<int>(k));
    // The size tells later queries that particles were added or removed. A birth or death changed
    // in place does not show here, so it needs a new Update.
    aliveOf_ = particles.size();
    updated_ = true;
}

int ParticleSystemObject::Count(TimeValue t) const
{
    if (updated_ && t == time_ && aliveOf_ == particles.size())
        return static_cast<int>(alive_.size());
    int n = 0;
    for (const Particle& p : particles)
        n += p.birth <= t && t < p.death;
    return n;
}

int ParticleSystemObject::BornIndex(TimeValue t, int i) const
{
    if (i < 0)
        return -1;
    if (updated_ && t == time_ && aliveOf_ == particles.size())
        return i < static_cast<int>(alive_.size()) ? alive_[i] : -1;
    // i counts down over living particles only: with i = 1 the first living one is passed and the
    // second returned.
    for (size_t k = 0; k < particles.size(); ++k)
        if (particles[k].birth <= t && t < particles[k].death && i-- == 0)
            return static_cast<int>(k);
    return -1;
}

const ParticleSystemObject::Particle* ParticleSystemObject::Alive(TimeValue t, int i) const
{
    int k = BornIndex(t, i);
    return k < 0 ? nullptr : &particles[k];
}

Point3 ParticleSystemObject::ParticlePosition(TimeValue t, int i)
{
    const Particle* p = Alive(t, i);
    return p ? p->position + p->velocity * float(t - p->birth) : Point3();
}

Point3 ParticleSystemObject::ParticleVelocity(TimeValue t, int i)
{
    const Particle* p = Alive(t, i);
    return p ? p->velocity : Point3();
}

float ParticleSystemObject::ParticleSize(TimeValue t, int i)
{
    const Particle* p = Alive(t, i);
    return p ? p->size : 0.0f;
}

TimeValue ParticleSystemObject::ParticleAge(TimeValue t, int i)
{
    const Particle* p = Alive(t, i);
    return p ? t - p->birth : -1;
}
