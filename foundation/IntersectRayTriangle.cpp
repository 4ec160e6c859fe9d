#include "foundation/IntersectRayTriangle.h"

#include <cmath>

using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

// The two coordinates kept when the triangle is projected along the axis its
// normal favours, so that the projected triangle does not collapse.
struct Projection {
    int u, v;
};

Projection ProjectionFor(const Vector& n)
{
    if (std::fabs(n.y) < std::fabs(n.z))
        return {0, 1};  // drop z
    if (std::fabs(n.x) < std::fabs(n.y))
        return {0, 2};  // drop y
    return {1, 2};      // drop x
}

}  // namespace

// Every acceptance test is written so that a NaN fails it.
int IntersectRayTriangle(const Vector& v0, const Vector& v1, const Vector& v2, GlimraUtils::RSRay& ray, float* bary)
{
    Vector e1 = v1 - v0;
    Vector e2 = v2 - v0;
    Vector n = Cross(e1, e2);
    double den = double(ray.dir.x) * n.x + double(ray.dir.y) * n.y + double(ray.dir.z) * n.z;
    if (den == 0.0)
        return 0;
    DVector fromV0(ray.origin.x - v0.x, ray.origin.y - v0.y, ray.origin.z - v0.z);
    double t = -(n.x * fromV0.x + n.y * fromV0.y + n.z * fromV0.z) / den;
    if (!(t > ray.tMin && t < ray.tMax))
        return 0;
    DVector p(fromV0.x + ray.dir.x * t, fromV0.y + ray.dir.y * t, fromV0.z + ray.dir.z * t);
    Projection axes = ProjectionFor(n);
    double e1u = e1[axes.u], e1v = e1[axes.v];
    double e2u = e2[axes.u], e2v = e2[axes.v];
    double pu = p[axes.u], pv = p[axes.v];
    double det = e1u * e2v - e1v * e2u;
    double b1 = (pu * e2v - pv * e2u) / det;
    double b2 = (e1u * pv - e1v * pu) / det;
    if (!(b1 >= 0.0 && b1 <= 1.0 && b2 >= 0.0 && b2 <= 1.0 && b1 + b2 <= 1.0))
        return 0;
    if (bary) {
        bary[0] = float(1.0 - b1 - b2);
        bary[1] = float(b1);
        bary[2] = float(b2);
    }
    ray.tMax = t;
    return den > 0.0 ? 2 : 1;
}
