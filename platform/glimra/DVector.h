#pragma once

#include "foundation/Vector.h"

namespace GlimraUtils {

// A position in double precision: ray origins and hit points, which must
// not lose the scene's far corners to float rounding.
struct DVector {
    double x, y, z;

    DVector() = default;
    DVector(double x, double y, double z) : x(x), y(y), z(z) {}
    explicit DVector(const Vector& v) : x(v.x), y(v.y), z(v.z) {}

    Vector ToFloat() const { return Vector(float(x), float(y), float(z)); }
};

inline DVector operator+(const DVector& a, const DVector& b) { return DVector(a.x + b.x, a.y + b.y, a.z + b.z); }
inline DVector operator-(const DVector& a, const DVector& b) { return DVector(a.x - b.x, a.y - b.y, a.z - b.z); }

// Origin plus t times a float direction, the sum in double.
inline DVector PointAlong(const DVector& origin, const Vector& dir, double t)
{
    return DVector(origin.x + dir.x * t, origin.y + dir.y * t, origin.z + dir.z * t);
}

}  // namespace GlimraUtils
