#pragma once

#include "foundation/DVector.h"
#include "foundation/Transform.h"

namespace GlimraUtils {

// An object's placement: a float matrix (three column vectors) and an
// offset in double, so distant objects keep their sub-millimetre position.
struct TraceTransform {
    Matrix m;
    alignas(8) DVector offs;

    TraceTransform() = default;
    TraceTransform(const Matrix& m, const DVector& offs) : m(m), offs(offs) {}

    static TraceTransform Identity()
    {
        return TraceTransform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), DVector(0, 0, 0));
    }

    DVector PointTransform(const DVector& p) const
    {
        const Vector* a = m.axis;
        return DVector(p.x * a[0].x + p.y * a[1].x + p.z * a[2].x + offs.x,
                       p.x * a[0].y + p.y * a[1].y + p.z * a[2].y + offs.y,
                       p.x * a[0].z + p.y * a[1].z + p.z * a[2].z + offs.z);
    }
};

}  // namespace GlimraUtils
