#pragma once

#include <cstddef>
#include <vector>

#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

// A particle system whose particles are given whole: each is born at a
// time and place, flies at a constant velocity and dies at a time. The
// particles alive at t are numbered 0.. in the order they were added;
// BornIndex gives back the number a particle had when added.
class ParticleSystemObject : public Object, public ParticleObject, public IParticleObjectExt {
public:
    struct Particle {
        TimeValue birth = 0;
        TimeValue death = TIME_PosInfinity;
        Point3 position;  // at birth, world space
        Point3 velocity;  // units per tick
        float size = 1.0f;
    };

    static constexpr Class_ID kClassID{0x4B480005, 0};
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    int IsParticleSystem() override { return 1; }
    void* GetInterface(ULONG id) override;
    void* GetInterface(const Interface_ID& id) override;

    // Counts the particles alive at the time last asked for by Update
    // (time 0 before any).
    int NumParticles() override;
    // Brings the particles to t: the queries at t read from then on what
    // they were at the update, as the host's particle systems do.
    void Update(TimeValue t);
    bool UpdateParticles(INode*, TimeValue t) override
    {
        Update(t);
        return true;
    }
    int GetParticleBornIndex(int i) override { return BornIndex(time_, i); }
    int Count(TimeValue t) const;
    Point3 ParticlePosition(TimeValue t, int i) override;
    Point3 ParticleVelocity(TimeValue t, int i) override;
    float ParticleSize(TimeValue t, int i) override;
    TimeValue ParticleAge(TimeValue t, int i) override;
    // The index the i-th particle alive at t was added with; -1 for none.
    int BornIndex(TimeValue t, int i) const;

    std::vector<Particle> particles;

private:
    const Particle* Alive(TimeValue t, int i) const;
    TimeValue time_ = 0;
    // The indices of the particles alive at the last update, while
    // particles keeps the size it had then.
    bool updated_ = false;
    size_t aliveOf_ = 0;
    std::vector<int> alive_;
};
