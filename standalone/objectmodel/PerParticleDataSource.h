#pragma once

#include <cstdint>

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "standalone/objectmodel/SharedArray.h"

// The renderer's particle sources: a plug-in that delivers per-particle
// values at a time. Every array a source fills has count + 1 entries; entry
// 0 is a placeholder and the particles are entries 1 to count.
namespace GlimraUtils {

// The arrays of a combined fill and of the ages.
struct PerParticleData {
    VectorArray positions;
    VectorArray velocities;
    FloatArray sizes;
    IntArray ids;
    FloatArray ages;
};

// Bits of the combined fill's flags.
namespace ParticleFill {
constexpr uint32_t kPositions = 1;
constexpr uint32_t kVelocities = 2;
constexpr uint32_t kSizes = 4;
constexpr uint32_t kIds = 8;
}  // namespace ParticleFill

class PerParticleDataSourceInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kPerParticleDataSource; }
    const char* getInterfaceName() const override { return "EXT_PER_PARTICLE_SOURCE_DATA"; }

    // Particles at time t plus one, for the placeholder.
    virtual int32_t getCount(double t) = 0;
    virtual void getPositions(VectorArray& out, double t) = 0;
    virtual void getVelocities(VectorArray& out, double t) = 0;
    virtual void getSizes(FloatArray& out, double t) = 0;
    virtual void getIds(IntArray& out, double t) = 0;
    // Empties the three arrays.
    virtual void release(VectorArray& positions, VectorArray& velocities, FloatArray& sizes) = 0;
    // The arrays of flags (ParticleFill bits), positions and velocities in
    // world space.
    virtual void fill(PerParticleData& out, double t, uint32_t flags) = 0;
    virtual void getAges(PerParticleData& out, double t) = 0;
};

class PerParticleDataSourceInterface2 : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kPerParticleDataSource2; }
    const char* getInterfaceName() const override { return "EXT_PER_PARTICLE_SOURCE_DATA2"; }

    // Non-zero asks for world-space positions and velocities; non-zero
    // when the source delivers them so.
    virtual int32_t setWorldSpace(int32_t on) = 0;
};

}  // namespace GlimraUtils
