#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

// The two interfaces through which a particle-carrying object shows its
// particles: the count through the extended interface, positions through
// the particle-object interface.

constexpr Interface_ID PARTICLEOBJECTEXT_INTERFACE{0x66C2429A, 0x38D60A0B};
constexpr ULONG I_PARTICLEOBJ = 0x10D0;

class IParticleObjectExt {
public:
    virtual ~IParticleObjectExt() = default;
    virtual int NumParticles() = 0;
};

class ParticleObject {
public:
    virtual ~ParticleObject() = default;
    virtual Point3 ParticlePosition(TimeValue t, int i) = 0;
    // Scene units per tick.
    virtual Point3 ParticleVelocity(TimeValue, int) { return Point3(0, 0, 0); }
    // Scene units.
    virtual float ParticleSize(TimeValue, int) { return 0.0f; }
    // Ticks since birth; -1 when the system does not know.
    virtual TimeValue ParticleAge(TimeValue, int) { return -1; }
};
