#pragma once

#include "foundation/Vector.h"

namespace GlimraUtils {

// A 3x3 matrix stored as its three axes: applied to p it gives
// p.x * axis[0] + p.y * axis[1] + p.z * axis[2]. Default construction leaves
// the entries unset.
struct Matrix {
    Vector axis[3];

    Matrix() = default;
    Matrix(const Vector& a0, const Vector& a1, const Vector& a2) : axis{a0, a1, a2} {}

    void MakeZero()
    {
        for (Vector& a : axis)
            a.MakeZero();
    }

    Matrix& operator*=(float f)
    {
        for (Vector& a : axis) {
            a.x *= f;
            a.y *= f;
            a.z *= f;
        }
        return *this;
    }

    // p.x * axis[0] + p.y * axis[1] + p.z * axis[2], summed in that order.
    Vector Apply(const Vector& p) const { return axis[0] * p.x + axis[1] * p.y + axis[2] * p.z; }

    // Inverts in place, by cofactors in double precision. A singular matrix,
    // or one whose inverse does not fit in floats, is left unchanged and the
    // result is false.
    [[nodiscard]] bool MakeInverse();
};

// A matrix followed by an offset: maps p to the matrix applied to p plus the
// offset. Twelve floats in this order, also the layout of a cache frame's
// grid transform.
struct Transform {
    Matrix matrix;
    Vector offset;

    Transform() = default;
    Transform(const Matrix& m, const Vector& o) : matrix(m), offset(o) {}

    // 1 gives the identity, 0 twelve zeros; any other value leaves the
    // fields unset.
    explicit Transform(int kind)
    {
        if (kind == 1)
            MakeIdentity();
        else if (kind == 0)
            MakeZero();
    }

    // The matrix applied to p, plus the offset.
    Vector PointTransform(const Vector& p) const { return matrix.Apply(p) + offset; }

    // The matrix alone applied to v: directions and velocities do not move.
    Vector VectorTransform(const Vector& v) const { return matrix.Apply(v); }

    void MakeIdentity()
    {
        matrix = Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
        offset.MakeZero();
    }

    void MakeZero()
    {
        matrix.MakeZero();
        offset.MakeZero();
    }

    // Inverts in place: the matrix as Matrix::MakeInverse, then the offset
    // becomes minus the new matrix applied to the old offset. A transform that
    // cannot be inverted is left unchanged and the result is false, so the
    // caller keeps a usable transform.
    [[nodiscard]] bool MakeInverse();
};

// a after b (b is applied first): the matrix a times b's, and b's offset
// carried through a.
inline Transform operator*(const Transform& a, const Transform& b)
{
    Transform out;
    for (int i = 0; i < 3; ++i)
        out.matrix.axis[i] = a.matrix.Apply(b.matrix.axis[i]);
    out.offset = a.PointTransform(b.offset);
    return out;
}

// The placement a fraction w of the way from a to b, entry by entry: how a
// transform moves over the shutter, w 0 at its opening and 1 at its close.
inline Transform Blend(const Transform& a, const Transform& b, float w)
{
    Transform out;
    for (int i = 0; i < 3; ++i)
        out.matrix.axis[i] = a.matrix.axis[i] * (1.0f - w) + b.matrix.axis[i] * w;
    out.offset = a.offset * (1.0f - w) + b.offset * w;
    return out;
}

}  // namespace GlimraUtils
