#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;
class Object;

// The two interfaces through which a particle-carrying object shows its
// particles: the count, the update and the ids through the extended
// interface, the per-particle values through the particle-object
// interface. Operations an object does not answer keep these defaults.

constexpr Interface_ID PARTICLEOBJECTEXT_INTERFACE{0x66C2429A, 0x38D60A0B};
constexpr ULONG I_PARTICLEOBJ = 0x10D0;

// What an object is at a time: the object that answers for it.
struct ObjectState {
    Object* obj = nullptr;
};

class IParticleObjectExt {
public:
    virtual ~IParticleObjectExt() = default;
    // Brings the particles to time t for the node that shows them; true
    // when they were updated.
    virtual bool UpdateParticles(INode*, TimeValue) { return false; }
    virtual int NumParticles() = 0;
    // How many particles the object has generated since it began.
    virtual int NumParticlesGenerated() { return 0; }
    // The index under which particle i was born; 0 when unknown, -1 for
    // a particle not alive.
    virtual int GetParticleBornIndex(int) { return 0; }
    // World space, and world units per tick, at the last update; null when
    // unknown.
    virtual Point3* GetParticlePositionByIndex(int) { return nullptr; }
    virtual Point3* GetParticleSpeedByIndex(int) { return nullptr; }
};

class ParticleObject {
public:
    virtual ~ParticleObject() = default;
    virtual ObjectState Eval(TimeValue) { return {}; }
    virtual Point3 ParticlePosition(TimeValue t, int i) = 0;
    // World units per tick.
    virtual Point3 ParticleVelocity(TimeValue, int) { return Point3(0, 0, 0); }
    virtual float ParticleSize(TimeValue, int) { return 0.0f; }
    // Ticks; -1 for a particle of unknown age or life.
    virtual TimeValue ParticleAge(TimeValue, int) { return -1; }
    virtual TimeValue ParticleLife(TimeValue, int) { return -1; }
};
