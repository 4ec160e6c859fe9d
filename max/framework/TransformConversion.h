#pragma once

#include "foundation/Transform.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

// The host's row-vector matrices and the renderer's transforms hold the
// same four rows: three axes and the translation.
inline GlimraUtils::Vector ToVector(const Point3& p) { return GlimraUtils::Vector(p.x, p.y, p.z); }
inline Point3 ToPoint3(const GlimraUtils::Vector& v) { return Point3(v.x, v.y, v.z); }

inline GlimraUtils::Transform ToTransform(const Matrix3& m)
{
    auto v = [](const Point3& p) { return GlimraUtils::Vector(p.x, p.y, p.z); };
    return GlimraUtils::Transform(GlimraUtils::Matrix(v(m.GetRow(0)), v(m.GetRow(1)), v(m.GetRow(2))),
                                  v(m.GetRow(3)));
}

inline Matrix3 ToMatrix3(const GlimraUtils::Transform& t)
{
    auto p = [](const GlimraUtils::Vector& v) { return Point3(v.x, v.y, v.z); };
    Matrix3 m;
    for (int i = 0; i < 3; ++i)
        m.SetRow(i, p(t.matrix.axis[i]));
    m.SetRow(3, p(t.offset));
    return m;
}
