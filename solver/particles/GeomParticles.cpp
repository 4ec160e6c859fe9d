/*
 * Stores point particles in one array and, in life mode 2, their lifetimes in a second array
 * matched by index. Advect moves each thread's share through the core's AdvectParticle and marks
 * failures with a negative birth time; after the barrier thread 0 alone runs RemoveDead, which
 * asks Dies about each record and fills gaps from the end. The count therefore never changes while
 * another thread is still moving its share.
 */
#include "solver/particles/GeomParticles.h"

#include <cstring>

#include "foundation/cache/ParticleChannel.h"

CFluidCore::GeomParticles::GeomParticles(CFluidCore& core, const char* given) : ParticleSystem(core)
{
    std::memset(name, 0, sizeof name);
    // strncpy writes no terminator when the source fills its limit, so the last byte stays zero
    // only because of the memset above.
    if (given != nullptr)
        std::strncpy(name, given, sizeof name - 1);
    life = 0.0f;
}

bool CFluidCore::GeomParticles::GetChannel(int index, int channel, void* out)
{
    if (channel != ParticleChannel::kPosition)
        return ParticleSystem::GetChannel(index, channel, out);
    // Whatever the advance says, the frame wants a position.
    BaseParticle ahead = particles[index];
    core.AdvectParticle(ahead, float(core.state.nextFrameTime - core.state.time));
    std::memcpy(out, ahead.position, sizeof ahead.position);
    return true;
}

void CFluidCore::GeomParticles::Resize(int count)
{
    const BaseParticle blank{};
    particles.SetCount(count, &blank);
}

int CFluidCore::GeomParticles::AddParticle(const GlimraUtils::Vector& position, uint32_t*, float value)
{
    BaseParticle p{};
    p.position[0] = position.x;
    p.position[1] = position.y;
    p.position[2] = position.z;
    p.birthTime = Now();
    p.id = nextId++;
    particles.Append(p);
    if (lifeMode == kLifePerParticle)
        lifetimes.Append(value);
    else if (lifeMode == kLifeStoredOnAdd)
        life = value;
    return particles.Count() - 1;
}

void CFluidCore::GeomParticles::Advect(int thread)
{
    const Range range = ThreadRange(thread, particles.Count());
    for (int i = range.first; i < range.first + range.count; ++i) {
        // The mark has to lie below the -0.1 that Dies tests. The record stays in place, because
        // the other threads are still working by index.
        if (!core.AdvectParticle(particles[i], core.dt))
            particles[i].birthTime = -1.0f;
        if ((i & 1023) == 0 && core.Stopped())
            break;
    }
    // A thread that broke out of the loop early comes here too; returning from the loop instead
    // would leave the others waiting.
    if (core.BarrierAndTestStop() || thread != 0)
        return;
    RemoveDead();
}

bool CFluidCore::GeomParticles::Dies(int k) const
{
    const BaseParticle& p = particles[k];
    if (double(p.birthTime) < -0.1)
        return true;
    if (lifeMode == kLifePerParticle) {
        // A record restored without its lifetime lives on.
        return k < lifetimes.Count() && core.state.time - double(p.birthTime) >= double(lifetimes[k]);
    }
    if (lifeMode == kLifeRandom) {
        const float age = Now() - p.birthTime;
        if (!(age >= life))
            return false;
        // The spread is hashed from the id, so a particle gets the same r in every step. Id 0
        // gives s = 7 and r = 0.7985 after the 32-bit wrap, so it dies once its age reaches life
        // and exceeds 0.7985 of lifeSpread.
        const uint32_t h = uint32_t(uint64_t(p.id));
        const uint32_t s = h ^ (h << 10) ^ ((h << 13) + 7u);
        const double r = double(s * 1103515245u + 12345u) / 4294967295.0;
        return double(age) > double(lifeSpread) * r;
    }
    return false;
}

void CFluidCore::GeomParticles::RemoveDead()
{
    // From the end, so that every record moved into a gap was examined.
    const bool perParticle = lifeMode == kLifePerParticle;
    for (int k = particles.Count() - 1; k >= 0; --k) {
        if (!Dies(k))
            continue;
        const int last = particles.Count() - 1;
        particles[k] = particles[last];
        particles.SetCount(last);
        if (perParticle && lifetimes.Count() > 0) {
            const int lastLife = lifetimes.Count() - 1;
            if (k < lifetimes.Count())
                lifetimes[k] = lifetimes[lastLife];
            lifetimes.SetCount(lastLife);
        }
    }
}

int64_t CFluidCore::GeomParticles::MemoryUsage()
{
    return int64_t(particles.Count()) * int64_t(sizeof(BaseParticle)) +
           int64_t(lifetimes.Count()) * int64_t(sizeof(float));
}
