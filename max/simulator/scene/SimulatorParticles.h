#pragma once

#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

// One particle group of a simulator's cache frame, shown through the host's
// particle interfaces. The node that shows it names the simulator
// ("kvq_system_id", the simulator node's handle) and the group
// ("kvqgroupname"); UpdateParticles loads that simulator's frame for the
// time and every query answers from it. The frame belongs to the named
// simulator and is replaced by its next load, so callers update before they
// query. UI thread only.
class CSimulator::Particles : public ParticleObject, public IParticleObjectExt {
public:
    explicit Particles(CSimulator& owner) : owner_(owner) {}

    // The extension part for its id, else null.
    void* GetInterface(const Interface_ID& id);

    // ParticleObject: the time argument is ignored; answers are those of the
    // last update.
    ObjectState Eval(TimeValue t) override;
    // World space; (0, 0, 0) when unavailable.
    Point3 ParticlePosition(TimeValue t, int i) override;
    // World units per tick, without the grid's own motion.
    Point3 ParticleVelocity(TimeValue t, int i) override;
    // The radius in world units; 0.1 for a group without sizes.
    float ParticleSize(TimeValue t, int i) override;
    TimeValue ParticleAge(TimeValue t, int i) override;
    TimeValue ParticleLife(TimeValue t, int i) override;

    // IParticleObjectExt.
    bool UpdateParticles(INode* node, TimeValue t) override;
    int NumParticles() override;
    // The low 32 bits of the particle's id; 0 without ids.
    int GetParticleBornIndex(int i) override;

    // The frame shown at the last update, or null.
    KindralFrameData* frame = nullptr;
    // The named group in frame, or -1.
    int groupIndex = -1;
    Matrix3 gridToWorld;
    // Cells per second of the grid's own motion at a cell position.
    Matrix3 gridMotion;
    int motionFlag = 0;
    // World size of one cell.
    float sizeScale = 1.0f;

private:
    IFluidCore::VisualData::PGroup* Group() const;

    CSimulator& owner_;
};
