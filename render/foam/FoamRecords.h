#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"

namespace foam {

// How the particles are drawn.
enum class RenderMode : int32_t { Bubbles = 0, Cellular = 1, Splashes = 2, Point = 3, Fog = 4 };

// Bits of FoamSettings::flags.
enum FoamFlag : uint8_t {
    kAboveWaterOnly = 0x01,
    kUnderWaterOnly = 0x02,
    kOwnMotionTime = 0x04,  // the shader draws its own motion-blur time per ray
    kReflectionMap = 0x08,
    kEnvironmentMap = 0x10,
    kCompactCloud = 0x20  // set by BuildTree: step through the points, never jump
};

// Values of PRT::flag.
enum ParticleFlag : int32_t {
    kParticleFree = 0,
    kParticleSwallowed = 1,  // size optimisation: inside a larger particle
    kParticleLit = 1,        // shading: scratchA and scratchB hold the cached light
    kParticleClaimed = 2     // shading: one thread is storing the cached light
};

// One foam particle as a sphere, 64 bytes. The scratch fields serve the size
// optimisation first and the shading's light cache afterwards.
struct PRT {
    GlimraUtils::Vector position;  // world space at the frame time
    float radius;
    GlimraUtils::Vector motion;  // displacement per unit of ray time
    float radiusSquared;
    float weight;  // cell power of the Cellular mode
    GlimraUtils::Vector scratchA;
    GlimraUtils::Vector scratchB;
    int32_t flag;
};
static_assert(sizeof(PRT) == 64);

// One soft point of the Point mode.
struct PointPRT {
    GlimraUtils::Vector position;
    float radius;
};
static_assert(sizeof(PointPRT) == 16);

// The light-cache entry index of a point, -1 when none. Read and written
// through std::atomic_ref while rendering.
struct LCprt {
    int32_t index;
};

// One light-cache entry: where the light was taken and what it was.
struct LCpoint {
    GlimraUtils::Vector position;
    GlimraUtils::Color light;
};
static_assert(sizeof(LCpoint) == 24);

}  // namespace foam
