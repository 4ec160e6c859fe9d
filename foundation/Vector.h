#pragma once

#include <cmath>

namespace GlimraUtils {

// Three floats; a point, a direction or a velocity. Default construction
// leaves the components unset.
struct Vector {
    float x, y, z;

    Vector() = default;
    Vector(float x, float y, float z) : x(x), y(y), z(z) {}

    void Set(float vx, float vy, float vz)
    {
        x = vx;
        y = vy;
        z = vz;
    }

    void MakeZero() { Set(0.0f, 0.0f, 0.0f); }

    Vector& operator/=(float d)
    {
        x /= d;
        y /= d;
        z /= d;
        return *this;
    }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
};

}  // namespace GlimraUtils
