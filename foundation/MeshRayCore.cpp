#include "max/driver/MeshRayCore.h"

#include <cmath>

#include "foundation/RSRay.h"

using GlimraUtils::Vector;

bool MeshRayCore::SetTriangles(const iArray<TriangleTree::Triangle>& triangles)
{
    if (triangles.Count() == 0 || !tree.SetTriangles(triangles))
        return false;
    bodyBox.Init();
    for (int i = 0; i < triangles.Count(); ++i)
        for (const Vector& v : triangles[i].v)
            bodyBox.IncludePoint(v);
    return true;
}

bool MeshRayCore::SetPlacement(const GlimraUtils::Transform& placement)
{
    GlimraUtils::Transform inverse = placement;
    if (!inverse.MakeInverse())
        return false;
    bodyToGrid = placement;
    gridToBody = inverse;
    return true;
}

void MeshRayCore::GridBox(BBox& out) const
{
    out.Init();
    for (int corner = 0; corner < 8; ++corner) {
        const Vector p((corner & 1) != 0 ? bodyBox.max.x : bodyBox.min.x, (corner & 2) != 0 ? bodyBox.max.y : bodyBox.min.y,
                       (corner & 4) != 0 ? bodyBox.max.z : bodyBox.min.z);
        out.IncludePoint(bodyToGrid.PointTransform(p));
    }
}

bool MeshRayCore::Cast(const float origin[3], const float direction[3], float start, float& distance,
                       float normal[3], Vector& bodyPoint) const
{
    const Vector o = gridToBody.PointTransform(Vector(origin[0], origin[1], origin[2]));
    Vector d = gridToBody.VectorTransform(Vector(direction[0], direction[1], direction[2]));
    const float scale = d.Length();
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return false;
    d /= scale;
    GlimraUtils::RSRay ray;
    // The interval is open: a hit exactly at the start distance counts.
    const double from = double(start) * double(scale);
    ray.Init(GlimraUtils::DVector(o), d, from - 1e-7 * (1.0 + std::fabs(from)), 1e18);
    int code = 0;
    const int index = tree.Root().TraverseRay(tree, ray, nullptr, 0.0f, &code);
    if (index < 0)
        return false;
    Vector front;
    tree.GetHitNormal(front, index, ray);
    // Normals carry over by the inverse transpose of the placement.
    const GlimraUtils::Matrix& m = gridToBody.matrix;
    Vector n(Dot(m.axis[0], front), Dot(m.axis[1], front), Dot(m.axis[2], front));
    const float length = n.Length();
    if (length > 0.0f)
        n /= length;
    distance = float(ray.tMax / double(scale));
    normal[0] = n.x;
    normal[1] = n.y;
    normal[2] = n.z;
    const GlimraUtils::DVector at = ray.At(ray.tMax);
    bodyPoint = Vector(float(at.x), float(at.y), float(at.z));
    return true;
}
