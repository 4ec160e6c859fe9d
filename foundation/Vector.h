#pragma once

#include <cmath>

namespace GlimraUtils {

// Three floats; a point, a direction or a velocity. Default construction
// leaves the components unset. The arithmetic is component-wise in single
// precision, evaluated in the order written, so callers that must keep
// results bit for bit can rely on it.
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

    // The component on an axis: 0 is x, 1 is y, any other z.
    float operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    float& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }

    Vector& operator+=(const Vector& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }

    Vector& operator-=(const Vector& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }

    Vector& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }

    Vector& operator/=(float d)
    {
        x /= d;
        y /= d;
        z /= d;
        return *this;
    }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
};

inline Vector operator+(const Vector& a, const Vector& b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector operator-(const Vector& a, const Vector& b) { return Vector(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector operator-(const Vector& a) { return Vector(-a.x, -a.y, -a.z); }
inline Vector operator*(const Vector& a, float f) { return Vector(a.x * f, a.y * f, a.z * f); }
inline Vector operator*(float f, const Vector& a) { return a * f; }
inline Vector operator/(const Vector& a, float d) { return Vector(a.x / d, a.y / d, a.z / d); }

inline float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector Cross(const Vector& a, const Vector& b)
{
    return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The cross product computed in double precision and narrowed per component,
// for frames that must stay orthogonal to float precision.
inline Vector CrossInDouble(const Vector& a, const Vector& b)
{
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    return Vector(float(ay * bz - az * by), float(az * bx - ax * bz), float(ax * by - ay * bx));
}

}  // namespace GlimraUtils
