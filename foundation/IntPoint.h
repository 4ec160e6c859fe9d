#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/FloatMath.h"
#include "foundation/Vector.h"

// A grid point, or a grid size (nx, ny, nz). Component-wise int32 arithmetic;
// quotients truncate toward zero. Default construction leaves it unset.
struct IntPoint {
    int32_t x, y, z;

    IntPoint() = default;
    IntPoint(int32_t x, int32_t y, int32_t z) : x(x), y(y), z(z) {}

    void Set(int32_t px, int32_t py, int32_t pz)
    {
        x = px;
        y = py;
        z = pz;
    }

    // The component on an axis: 0 is x, 1 is y, any other z.
    int32_t operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    int32_t& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }

    // Index of this cell in x-fastest order in a grid of the given size.
    int32_t LinearIndex(const IntPoint& size) const { return (z * size.y + y) * size.x + x; }

    GlimraUtils::Vector ToVector() const { return GlimraUtils::Vector(float(x), float(y), float(z)); }

    static IntPoint FromVectorRounded(const GlimraUtils::Vector& v)
    {
        return IntPoint(RoundToInt(v.x), RoundToInt(v.y), RoundToInt(v.z));
    }

    // The cell that contains the point.
    static IntPoint FromVectorFloor(const GlimraUtils::Vector& v)
    {
        return IntPoint(RoundToInt(std::floor(v.x)), RoundToInt(std::floor(v.y)), RoundToInt(std::floor(v.z)));
    }

    IntPoint operator+(const IntPoint& p) const { return IntPoint(x + p.x, y + p.y, z + p.z); }
    IntPoint operator-(const IntPoint& p) const { return IntPoint(x - p.x, y - p.y, z - p.z); }
    IntPoint& operator+=(const IntPoint& p)
    {
        x += p.x;
        y += p.y;
        z += p.z;
        return *this;
    }

    IntPoint operator*(int32_t k) const { return IntPoint(x * k, y * k, z * k); }
    IntPoint operator/(int32_t k) const { return IntPoint(x / k, y / k, z / k); }
    IntPoint operator%(int32_t k) const { return IntPoint(x % k, y % k, z % k); }
    IntPoint& operator/=(int32_t k)
    {
        x /= k;
        y /= k;
        z /= k;
        return *this;
    }
};

// The cell of a linear index; the inverse of IntPoint::LinearIndex.
inline IntPoint CellFromIndex(int32_t i, const IntPoint& size)
{
    return IntPoint(i % size.x, (i / size.x) % size.y, i / (size.x * size.y));
}
