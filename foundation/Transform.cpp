/*
 * Inverts matrices and transforms through one shared routine that works in doubles and rounds to
 * float at the end. Both public methods build the result in locals and store it only on success,
 * which keeps a failed inversion from altering the object.
 */
#include "foundation/Transform.h"

#include <cmath>

namespace GlimraUtils {

namespace {

struct Double3 {
    double x, y, z;
};

Double3 ToDouble(const Vector& v) { return {v.x, v.y, v.z}; }

Double3 Cross(const Double3& a, const Double3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Double3& a, const Double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool IsFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(const Matrix& m) { return IsFinite(m.axis[0]) && IsFinite(m.axis[1]) && IsFinite(m.axis[2]); }

// The inverse's rows are the cross products of the axes over the determinant,
// so its axes (columns) gather one component of each row.
bool Invert(const Matrix& m, Matrix& inverse)
{
    Double3 a = ToDouble(m.axis[0]), b = ToDouble(m.axis[1]), c = ToDouble(m.axis[2]);
    Double3 row0 = Cross(b, c), row1 = Cross(c, a), row2 = Cross(a, b);
    double det = Dot(c, row2);
    // Axes (2,0,0), (0,4,0), (0,0,5) give 40, and row0.x / det is 20 / 40 = 0.5.
    if (!std::isfinite(det) || det == 0.0)
        return false;
    inverse.axis[0] = Vector(float(row0.x / det), float(row1.x / det), float(row2.x / det));
    inverse.axis[1] = Vector(float(row0.y / det), float(row1.y / det), float(row2.y / det));
    inverse.axis[2] = Vector(float(row0.z / det), float(row1.z / det), float(row2.z / det));
    // A tiny non-zero determinant passes the test above, yet its quotients may exceed float range;
    // inverse is already overwritten then.
    return IsFinite(inverse);
}

}  // namespace

bool Matrix::MakeInverse()
{
    Matrix inverse;
    if (!Invert(*this, inverse))
        return false;
    *this = inverse;
    return true;
}

bool Transform::MakeInverse()
{
    Matrix inverse;
    if (!Invert(matrix, inverse))
        return false;
    // Solving q = M p + o for p gives inverse(M) q - inverse(M) o, so this needs the old offset.
    const Vector inverseOffset = -inverse.Apply(offset);
    if (!IsFinite(inverseOffset))
        return false;
    matrix = inverse;
    offset = inverseOffset;
    return true;
}

}  // namespace GlimraUtils
