#pragma once

#include "foundation/Vector.h"

// Three doubles, for sums and positions that single precision would blur:
// the mean of many item centres, a ray's origin far from the scene's centre.
struct DVector {
    double x, y, z;

    DVector() = default;
    DVector(double x, double y, double z) : x(x), y(y), z(z) {}
    explicit DVector(const GlimraUtils::Vector& v) : x(v.x), y(v.y), z(v.z) {}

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

    explicit operator GlimraUtils::Vector() const { return GlimraUtils::Vector(float(x), float(y), float(z)); }
};
