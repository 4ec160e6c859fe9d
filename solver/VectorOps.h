#pragma once

#include "foundation/Transform.h"
#include "foundation/Vector.h"

// Vector arithmetic of the grid motion, in single precision. Points are row
// vectors: a transform maps p to p . M + t, M's rows being its axes.
namespace VectorOps {

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

inline Vector Add(const Vector& a, const Vector& b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector Sub(const Vector& a, const Vector& b) { return Vector(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector Scale(const Vector& a, float f) { return Vector(a.x * f, a.y * f, a.z * f); }
using GlimraUtils::Dot;
using GlimraUtils::Cross;
inline float LengthSquared(const Vector& a) { return Dot(a, a); }

// p . M
inline Vector Apply(const Matrix& m, const Vector& p)
{
    return Add(Add(Scale(m.axis[0], p.x), Scale(m.axis[1], p.y)), Scale(m.axis[2], p.z));
}

// p . M + t
inline Vector Apply(const Transform& t, const Vector& p) { return Add(Apply(t.matrix, p), t.offset); }

// The sum of the squares of the twelve entries.
inline float SumOfSquares(const Transform& t)
{
    return LengthSquared(t.matrix.axis[0]) + LengthSquared(t.matrix.axis[1]) + LengthSquared(t.matrix.axis[2]) +
           LengthSquared(t.offset);
}

// (a - b) x f, entry by entry.
inline Transform ScaledDifference(const Transform& a, const Transform& b, float f)
{
    Matrix m(Scale(Sub(a.matrix.axis[0], b.matrix.axis[0]), f), Scale(Sub(a.matrix.axis[1], b.matrix.axis[1]), f),
             Scale(Sub(a.matrix.axis[2], b.matrix.axis[2]), f));
    return Transform(m, Scale(Sub(a.offset, b.offset), f));
}

}  // namespace VectorOps
