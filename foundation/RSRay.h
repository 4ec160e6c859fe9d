#pragma once

#include <cstdint>

#include "foundation/DVector.h"
#include "foundation/Vector.h"

namespace GlimraUtils {

// A ray with its search interval, as the renderer hands it to geometry: the
// origin in double precision, the direction with its inverse and per-axis
// signs precomputed for box tests, and the open interval (tMin, tMax) of
// distances still searched. Intersection code shortens tMax to each hit.
struct RSRay {
    // The inverse of a zero direction component.
    static constexpr float kInverseOfZero = 1e18f;

    DVector origin;
    Vector dir;
    Vector invDir;
    int32_t sign[3];  // 1 where dir is negative, else 0
    double tMin, tMax;

    // Fills every field from the origin, direction and interval.
    void Init(const DVector& from, const Vector& direction, double minDistance, double maxDistance)
    {
        origin = from;
        dir = direction;
        invDir.Set(Inverse(direction.x), Inverse(direction.y), Inverse(direction.z));
        sign[0] = direction.x < 0.0f;
        sign[1] = direction.y < 0.0f;
        sign[2] = direction.z < 0.0f;
        tMin = minDistance;
        tMax = maxDistance;
    }

private:
    static float Inverse(float d) { return d != 0.0f ? 1.0f / d : kInverseOfZero; }
};

}  // namespace GlimraUtils
