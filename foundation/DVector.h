#pragma once

#include "foundation/Vector.h"

namespace GlimraUtils {

// Three doubles, for positions and sums that single precision would blur:
// ray origins and hit points far from the scene's centre, the mean of many
// item centres.
struct DVector {
    double x, y, z;

    DVector() = default;
    DVector(double x, double y, double z) : x(x), y(y), z(z) {}
    explicit DVector(const Vector& v) : x(v.x), y(v.y), z(v.z) {}

    double operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }

    DVector& operator+=(const DVector& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }

    DVector& operator/=(float d)
    {
        x /= double(d);
        y /= double(d);
        z /= double(d);
        return *this;
    }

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
