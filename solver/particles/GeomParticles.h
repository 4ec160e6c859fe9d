#pragma once

#include "foundation/iArray.h"
#include "solver/particles/ParticleSystem.h"

// Massless points that ride the grid velocity and die by age or when they
// leave the fluid: the particles sources and bodies birth into "Particles of
// NAME", and any other name but "Foam" and "Splashes".
class CFluidCore::GeomParticles : public CFluidCore::ParticleSystem {
public:
    static constexpr int kNameBytes = 256;

    // The name is cut to 255 characters; a null name is empty.
    GeomParticles(CFluidCore& core, const char* name);

    int GetCount() override { return particles.Count(); }
    const char* GetName() override { return name; }
    // Channel 0 is the position carried on to the next output frame boundary
    // (the stored one stays); age and id as every system.
    bool GetChannel(int index, int channel, void* out) override;
    // New records are zeroed; the lifetimes are not resized.
    void Resize(int count) override;
    int GetType() override { return kGeometry; }
    BaseParticle* GetParticle(int index) override { return &particles[index]; }
    // Birth at the simulation time with the next id; the value is the
    // particle's lifetime in life mode 2 and the system's life in mode -1.
    int AddParticle(const GlimraUtils::Vector& position, uint32_t* random, float value) override;
    // Moves the thread's share; after the barrier thread 0 removes the
    // particles that failed to move or have reached their age.
    void Advect(int thread) override;
    int64_t MemoryUsage() override;

    int LifetimeCount() const { return lifetimes.Count(); }
    float Lifetime(int index) const { return lifetimes[index]; }

private:
    bool Dies(int index) const;
    void RemoveDead();

    char name[kNameBytes];
    iArray<BaseParticle> particles{0, 4};
    iArray<float> lifetimes{0, 4};
};
