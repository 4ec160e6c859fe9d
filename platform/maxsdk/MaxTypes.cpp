/*
 * Vector, matrix and bounding box arithmetic for row vectors: in a * b, the matrix a acts first.
 * Rows 0 to 2 of a matrix hold its linear part and row 3 its translation. Points take all four
 * rows, directions only the first three.
 */
#include "platform/maxsdk/sdk/MaxTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

float Point3::Length() const { return std::sqrt(x * x + y * y + z * z); }

Point3 Normalize(const Point3& p)
{
    float length = p.Length();
    // A zero vector has no direction and comes back unchanged instead of being divided by zero.
    return length > 0 ? p * (1 / length) : p;
}

Matrix3::Matrix3() : rows_{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}} {}

// Overwrites the linear rows, so any rotation held there is lost; the translation row stays.
void Matrix3::SetScale(const Point3& s)
{
    rows_[0] = {s.x, 0, 0};
    rows_[1] = {0, s.y, 0};
    rows_[2] = {0, 0, s.z};
}

namespace {

// The rotation about axis by angle, for row vectors: p * R turns the
// next axis towards the one after it.
Matrix3 Rotation(int axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // The two axes after the given one, cyclically. For axis 1, a is 2 and b is 0, so z turns
    // towards x.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    float rowA[3] = {0, 0, 0}, rowB[3] = {0, 0, 0};
    rowA[a] = c;
    rowA[b] = s;
    rowB[a] = -s;
    rowB[b] = c;
    Matrix3 r;
    r.SetRow(a, Point3(rowA[0], rowA[1], rowA[2]));
    r.SetRow(b, Point3(rowB[0], rowB[1], rowB[2]));
    return r;
}

}  // namespace

// Multiplied on the right, the turn comes after what the matrix already does, so the translation
// is turned about the origin too.
void Matrix3::RotateX(float angle) { *this = *this * Rotation(0, angle); }
void Matrix3::RotateY(float angle) { *this = *this * Rotation(1, angle); }
void Matrix3::RotateZ(float angle) { *this = *this * Rotation(2, angle); }

Point3 Matrix3::PointTransform(const Point3& p) const
{
    return rows_[0] * p.x + rows_[1] * p.y + rows_[2] * p.z + rows_[3];
}

Point3 Matrix3::VectorTransform(const Point3& v) const { return rows_[0] * v.x + rows_[1] * v.y + rows_[2] * v.z; }

void Box3::Init()
{
    // Inverted limits stand for an empty box: the first point added becomes both corners.
    float big = std::numeric_limits<float>::max();
    pmin = {big, big, big};
    pmax = {-big, -big, -big};
}

Box3& Box3::operator+=(const Point3& p)
{
    pmin = {std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z)};
    pmax = {std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z)};
    return *this;
}

Point3 VectorTransform(const Matrix3& m, const Point3& v)
{
    return m.GetRow(0) * v.x + m.GetRow(1) * v.y + m.GetRow(2) * v.z;
}

Matrix3 operator*(const Matrix3& a, const Matrix3& b)
{
    Matrix3 out;
    // The rows of a are directions and need only b's linear part. Its translation is a point, so
    // it goes through b as a whole.
    for (int i = 0; i < 3; ++i)
        out.SetRow(i, VectorTransform(b, a.GetRow(i)));
    out.SetTrans(a.GetTrans() * b);
    return out;
}

Matrix3 Inverse(const Matrix3& m)
{
    // Cofactors over the determinant, in double.
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        const Point3& r = m.GetRow(i);
        a[i][0] = r.x;
        a[i][1] = r.y;
        a[i][2] = r.z;
    }
    double c[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices carry the cofactor's sign, so no separate factor is needed: i = 0, j
            // = 1 gives a[1][2] * a[2][0] - a[1][0] * a[2][2].
            int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    double det = a[0][0] * c[0][0] + a[0][1] * c[0][1] + a[0][2] * c[0][2];
    // A matrix without an inverse, such as one with a zero scale, yields the identity; the caller
    // gets no other sign of it.
    if (det == 0.0 || !std::isfinite(det))
        return Matrix3();
    Matrix3 out;
    // inverse[i][j] = cofactor[j][i] / det.
    for (int i = 0; i < 3; ++i)
        out.SetRow(i, Point3(float(c[0][i] / det), float(c[1][i] / det), float(c[2][i] / det)));
    Point3 t = m.GetTrans();
    // Uses the inverted rows, so they have to be set first. The minus makes the old translation
    // map back to the origin.
    out.SetTrans(VectorTransform(out, t) * -1.0f);
    return out;
}
