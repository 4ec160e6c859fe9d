#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

// The simple particle systems of the host: a particle base the object
// fills for a time when asked to update. A particle whose age is below 0
// is not alive.
constexpr ULONG I_SIMPLEPARTICLEOBJ = 0x10F0;

struct ParticleSys {
    std::vector<Point3> points;  // world space
    std::vector<Point3> vels;    // units per tick
    std::vector<TimeValue> ages;
    float size = 0.0f;
    int Count() const { return static_cast<int>(points.size()); }
};

class SimpleParticle : public Object, public ParticleObject {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    int IsParticleSystem() override { return 1; }
    void* GetInterface(ULONG id) override;
    // Fills parts for t as the node shows them.
    virtual void UpdateParticles(TimeValue t, INode* node);
    // The times over which parts stay what they are.
    virtual Interval ChannelValidity(TimeValue t, int channel);
    // Empties the particle base and its validity.
    void ResetParticles();

    Point3 ParticlePosition(TimeValue t, int i) override;
    Point3 ParticleVelocity(TimeValue t, int i) override;
    float ParticleSize(TimeValue t, int i) override;
    TimeValue ParticleAge(TimeValue t, int i) override;

    ParticleSys parts;
    // Set while parts are valid.
    int valid = 0;
};

// A host particle system that sorts its particles into named groups; "All"
// is the whole system by convention.
class GroupedParticleSystem : public Object, public ParticleObject {
public:
    static constexpr Class_ID kClassID{0x490E5A33, 0x45DA39CF};
    struct Group {
        std::string name;
        std::vector<int> indices;
    };
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    int IsParticleSystem() override { return 1; }
    void* GetInterface(ULONG id) override { return id == I_PARTICLEOBJ ? static_cast<ParticleObject*>(this) : nullptr; }
    Point3 ParticlePosition(TimeValue, int i) override;
    Point3 ParticleVelocity(TimeValue, int i) override;

    std::vector<Group> groups;
    std::vector<Point3> points, vels;
};
