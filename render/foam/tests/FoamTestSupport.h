#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Random.h"
#include "render/foam/FoamShader.h"

namespace foamtest {

using GlimraUtils::Vector;

// The foam object's part that the tests play: the spin lock, and filling
// the arrays.
class TestFoam : public FoamShader<CGlimraBridge::Bridge> {
public:
    void SpinLock(std::atomic<uint32_t>* word) override { YieldingSpinLock(word); }

    void AddParticle(const Vector& p, float r, float weight = 0.0f, const Vector& motion = Vector(0, 0, 0))
    {
        PRT record{};
        record.position = p;
        record.radius = r;
        record.radiusSquared = r * r;
        record.weight = weight > 0.0f ? weight : r;
        record.motion = motion;
        record.flag = 0;
        particles.Append(record);
    }

    void AddPoint(const Vector& p, float r) { points.Append(PointPRT{p, r}); }
};

// n spheres in a cube of side `side`, radii in [rMin, rMax], from a seed.
inline void AddRandomSpheres(TestFoam& foam, int n, float side, float rMin, float rMax, uint32_t seed)
{
    uint32_t s = seed;
    for (int i = 0; i < n; ++i) {
        const Vector p(float(RandomUniform(s)) * side, float(RandomUniform(s)) * side, float(RandomUniform(s)) * side);
        foam.AddParticle(p, rMin + float(RandomUniform(s)) * (rMax - rMin));
    }
}

}  // namespace foamtest
