/*
 * Answers particle queries from the arrays in parts, with a fallback value for an index outside
 * them. UpdateParticles here only marks the data valid; it moves nothing.
 */
#include "platform/maxsdk/sdk/SimpleParticle.h"

void* SimpleParticle::GetInterface(ULONG id)
{
    // The casts matter because a void pointer loses its type: the caller must cast back to exactly
    // the type its id stands for.
    if (id == I_SIMPLEPARTICLEOBJ)
        return static_cast<SimpleParticle*>(this);
    if (id == I_PARTICLEOBJ)
        return static_cast<ParticleObject*>(this);
    return nullptr;
}

void SimpleParticle::UpdateParticles(TimeValue, INode*) { valid = 1; }

Interval SimpleParticle::ChannelValidity(TimeValue t, int) { return Interval(t, t); }

void SimpleParticle::ResetParticles()
{
    parts = ParticleSys{};
    valid = 0;
}

namespace {

template <class T>
T At(const std::vector<T>& v, int i, T none)
{
    return i >= 0 && i < static_cast<int>(v.size()) ? v[i] : none;
}

}  // namespace

Point3 SimpleParticle::ParticlePosition(TimeValue, int i) { return At(parts.points, i, Point3()); }
Point3 SimpleParticle::ParticleVelocity(TimeValue, int i) { return At(parts.vels, i, Point3()); }
float SimpleParticle::ParticleSize(TimeValue, int) { return parts.size; }
// A missing particle reports age -1, which sets it apart from a newborn one at 0.
TimeValue SimpleParticle::ParticleAge(TimeValue, int i) { return At(parts.ages, i, TimeValue(-1)); }

Point3 GroupedParticleSystem::ParticlePosition(TimeValue, int i) { return At(points, i, Point3()); }
Point3 GroupedParticleSystem::ParticleVelocity(TimeValue, int i) { return At(vels, i, Point3()); }
