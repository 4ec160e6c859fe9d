#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/DVector.h"
#include "foundation/Vector.h"

namespace GlimraUtils {

class GenericPrimitive;
class GlimraContext;

// The renderer's ray record, as geometry and the kd-tree see it: the origin
// in double precision, the direction with its inverse and per-axis signs
// precomputed for box tests, and the open interval (tMin, tMax) of distances
// still searched. Intersection code shortens tMax to each hit; a renderer
// ray also carries the closest hit so far, who was hit, and its context.
struct RSRay {
    // The inverse of a zero direction component; larger inverses are
    // clamped to it.
    static constexpr float kInverseOfZero = 1e18f;

    DVector origin{0, 0, 0};
    Vector dir{0, 0, 1};
    Vector invDir{0, 0, kInverseOfZero};
    int32_t sign[3] = {0, 0, 0};  // 1 where dir's sign bit is set, else 0
    double tMin = 0.0;
    double tMax = 1e18;
    double hitDistance = 1e18;  // in: closest hit so far; out: the new one
    GenericPrimitive* hitPrimitive = nullptr;
    GenericPrimitive* secondHitPrimitive = nullptr;
    GlimraContext* context = nullptr;

    // Fills the origin, direction, interval, inverse direction and signs.
    void Init(const DVector& from, const Vector& direction, double minDistance, double maxDistance)
    {
        origin = from;
        dir = direction;
        tMin = minDistance;
        tMax = maxDistance;
        PrepareSlabs();
    }

    // The point at distance t along the ray, in double.
    DVector At(double t) const { return PointAlong(origin, dir, t); }

    // Fills the inverse direction (each 1/d clamped to +-1e18, a zero giving
    // 1e18 with its sign) and the signs from dir.
    void PrepareSlabs()
    {
        invDir.Set(Inverse(dir.x), Inverse(dir.y), Inverse(dir.z));
        sign[0] = std::signbit(dir.x) ? 1 : 0;
        sign[1] = std::signbit(dir.y) ? 1 : 0;
        sign[2] = std::signbit(dir.z) ? 1 : 0;
    }

private:
    static float Inverse(float d)
    {
        if (d == 0.0f)
            return std::signbit(d) ? -kInverseOfZero : kInverseOfZero;
        const double i = 1.0 / d;
        return float(i < -kInverseOfZero ? -kInverseOfZero : (i > kInverseOfZero ? kInverseOfZero : i));
    }
};

}  // namespace GlimraUtils
