#pragma once

#include <cstdint>

#include "foundation/TurbulenceNoise.h"
#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "foundation/cache/IFluidCore.h"

// The operator that stirs the grid with curl-style noise: per non-solid
// cell it crosses the gradients of two independent noise fields at the
// cell's operator-space position, scales the result by the strength and
// falloff, turns it into grid space and adds it to the velocity as a force.
// In single-field mode it writes one scalar noise value into the cell's
// volume field instead.
//
// The cross product of two gradients would be divergence-free, but the
// direction is normalised to unit length and multiplied by a falloff, so the
// force is not divergence-free; it is a unit-strength stirring direction.
//
// The turbulence scene object owns it, sets the public settings and rebuilds
// the two noise tables before a step while no simulation thread samples
// them. Apply only reads the tables and settings and writes only the given
// cell, so every simulation thread may call it at once.
class FluidTurbulence : public IFluidCore::OperatorCallback {
public:
    static constexpr int32_t kFalloffNone = 0;
    static constexpr int32_t kFalloffInverseDistance = 1;
    static constexpr int32_t kFalloffInverseSquaredDistance = 2;
    static constexpr int32_t kFalloffSphere = 3;

    // Builds field A (seed 4576) and field B (4921) with 5 octaves,
    // frequency ratio 0.3, amplitude ratio 0.045 and phase 0.
    FluidTurbulence();

    // The turbulence vector at a point in operator space (scene units). The
    // point is left divided by size, in noise units; pass a copy to keep it.
    GlimraUtils::Vector SampleVelocity(GlimraUtils::Vector& point) const;
    // Field A's value times the falloff at a point in operator space; the
    // point is left divided by size as in SampleVelocity.
    float SampleScalar(GlimraUtils::Vector& point) const;

    // cellPosition in cells; the thread index is not used.
    void Apply(const float cellPosition[3], int cell, const GlimraUtils::Transform& gridToOperator,
               const GlimraUtils::Transform& operatorToGrid, IFluidCore* solver, int thread) override;

    // Field A and field B.
    TurbulenceNoise noises[2];
    // Amplitude of the effect.
    float strength = 1.0f;
    // Scene units per noise unit: the base period of the field.
    float size = 100.0f;
    // One of the kFalloff modes; any other value means none.
    int32_t falloffMode = kFalloffNone;
    // Non-zero: write a scalar into the volume field instead of a force.
    int32_t singleField = 0;

private:
    // The strength scaled by the falloff at q in noise units.
    float Falloff(const GlimraUtils::Vector& q) const;
    // The unit direction from the two gradients at q, or zero where they
    // are parallel or one vanishes.
    GlimraUtils::Vector Direction(const GlimraUtils::Vector& q) const;
};
