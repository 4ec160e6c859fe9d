/*
 * Casts grid-space rays against a tree in body space, and carries boxes and normals from body to
 * grid. SetPlacement stores the transform pair that the other methods read. A hit's distance is in
 * the caller's units, but its point stays in body space.
 */
#include "foundation/MeshRayCore.h"

#include <cmath>

#include "foundation/RSRay.h"

using GlimraUtils::Vector;

bool MeshRayCore::SetPlacement(const GlimraUtils::Transform& placement)
{
    // Inverted in a copy, so a placement without an inverse leaves both stored transforms
    // unchanged.
    GlimraUtils::Transform inverse = placement;
    if (!inverse.MakeInverse())
        return false;
    bodyToGrid = placement;
    gridToBody = inverse;
    return true;
}

void MeshRayCore::GridBox(const BBox& bodyBox, BBox& out) const
{
    out.Init();
    for (int corner = 0; corner < 8; ++corner) {
        // Bits pick the corner: 5 takes max x, min y, max z.
        const Vector p((corner & 1) != 0 ? bodyBox.max.x : bodyBox.min.x, (corner & 2) != 0 ? bodyBox.max.y : bodyBox.min.y,
                       (corner & 4) != 0 ? bodyBox.max.z : bodyBox.min.z);
        out.IncludePoint(bodyToGrid.PointTransform(p));
    }
}

bool MeshRayCore::Cast(const iKDTree& tree, const float origin[3], const float direction[3], float start, Hit& hit,
                       iKDTree::Statistics* stats) const
{
    const Vector o = gridToBody.PointTransform(Vector(origin[0], origin[1], origin[2]));
    Vector d = gridToBody.VectorTransform(Vector(direction[0], direction[1], direction[2]));
    const float scale = d.Length();
    // Written negated so that NaN is rejected too.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return false;
    d /= scale;
    GlimraUtils::RSRay ray;
    // The interval is open: a hit exactly at the start distance counts.
    const double from = double(start) * double(scale);
    ray.Init(GlimraUtils::DVector(o), d, from - 1e-7 * (1.0 + std::fabs(from)), 1e18);
    int code = 0;
    const int index = tree.Root().TraverseRay(tree, ray, stats, 0.0f, &code);
    if (index < 0)
        return false;
    hit.item = index;
    hit.distance = float(ray.tMax / double(scale));
    const GlimraUtils::DVector at = ray.At(ray.tMax);
    hit.bodyPoint = Vector(float(at.x), float(at.y), float(at.z));
    return true;
}

void MeshRayCore::GridNormal(const Vector& front, float out[3]) const
{
    // Normals need the inverse's transpose to stay perpendicular under uneven scaling.
    const GlimraUtils::Matrix& m = gridToBody.matrix;
    Vector n(Dot(m.axis[0], front), Dot(m.axis[1], front), Dot(m.axis[2], front));
    const float length = n.Length();
    // A zero normal stays zero.
    if (length > 0.0f)
        n /= length;
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
}
