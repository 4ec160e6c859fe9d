/*
 * Evaluates a noise-driven stirring vector or scalar at points given in operator space. The two
 * samplers and the per-cell Apply share one path: divide the position by size, evaluate the noise
 * there, multiply by Falloff. Falloff distances therefore count in noise units from the operator's
 * origin and stretch with size.
 */
#include "solver/FluidTurbulence.h"

#include <cmath>

#include "foundation/cache/GridChannel.h"


using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

constexpr int kDefaultOctaves = 5;
constexpr float kDefaultFrequencyRatio = 0.3f;
constexpr float kDefaultAmplitudeRatio = 0.045f;  // 0.3 * 0.5 * 0.3
constexpr int32_t kSeedA = 4576;
// Must differ from kSeedA: two identical fields have parallel gradients, whose cross product is
// zero everywhere.
constexpr int32_t kSeedB = kSeedA + 345;
constexpr int kPlainForce = 0;

float LargestComponent(const Vector& v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }

}  // namespace

FluidTurbulence::FluidTurbulence()
{
    noises[0].Build(kDefaultOctaves, kDefaultFrequencyRatio, kDefaultAmplitudeRatio, kSeedA, 0.0f);
    noises[1].Build(kDefaultOctaves, kDefaultFrequencyRatio, kDefaultAmplitudeRatio, kSeedB, 0.0f);
}

Vector FluidTurbulence::SampleVelocity(Vector& point) const
{
    point /= size;
    return Direction(point) * Falloff(point);
}

float FluidTurbulence::SampleScalar(Vector& point) const
{
    point /= size;
    return noises[0].SampleValue(point) * Falloff(point);
}

void FluidTurbulence::Apply(const float cellPosition[3], int cell, const Transform& gridToOperator,
                            const Transform& operatorToGrid, IFluidCore* solver, int /*thread*/)
{
    if (solver == nullptr)
        return;
    // A position, so the transform's offset applies here, unlike for the force below.
    Vector q = gridToOperator.PointTransform(Vector(cellPosition[0], cellPosition[1], cellPosition[2]));
    q /= size;
    if (singleField != 0) {
        const float v = noises[0].SampleValue(q) * Falloff(q);
        solver->SetCellValue(cell, GridChannel::kVolume, &v);
        return;
    }
    const Vector c = Direction(q) * Falloff(q);
    // A direction, so the offset does not apply.
    const Vector f = operatorToGrid.VectorTransform(c);
    const float force[3] = {f.x, f.y, f.z};
    solver->ApplyForce(cell, force, kPlainForce);
}

float FluidTurbulence::Falloff(const Vector& q) const
{
    const float d = q.x * q.x + q.y * q.y + q.z * q.z;
    switch (falloffMode) {
    case kFalloffInverseDistance:
        // The added 1 keeps the centre finite at full strength. With size 100, a point 300 units
        // out has d = 9 and gets strength / 4 here, strength / 10 in the squared mode.
        return strength / (1.0f + std::sqrt(d));
    case kFalloffInverseSquaredDistance:
        return strength / (1.0f + d);
    case kFalloffSphere:
        // d is the squared distance, so the sphere ends at sqrt(0.5), about 0.707 noise units or
        // 70.7 scene units at size 100.
        return d > 0.5f ? 0.0f : strength;
    default:
        return strength;
    }
}

// Normalising keeps the stirring strength independent of the local noise
// slope, at the price of the divergence-freeness the bare cross product has.
Vector FluidTurbulence::Direction(const Vector& q) const
{
    Vector c = CrossInDouble(noises[0].SampleGradient(q), noises[1].SampleGradient(q));
    const float length = c.Length();
    // Zero (or a length lost to underflow) stays zero instead of dividing.
    if (1e18f * length > LargestComponent(c))
        c /= length;
    return c;
}
