/*
 * Supplies the kd-tree with the geometry of its items, each an index into the held triangle list:
 * bounds, ray hits and normals. The list must be filled before the build, which receives only a
 * count.
 */
#include "foundation/TriangleTree.h"

#include "foundation/IntersectRayTriangle.h"

using GlimraUtils::Vector;

bool TriangleTree::SetTriangles(const iArray<Triangle>& list)
{
    Clear();
    triangles = list;
    return Build(triangles.Count(), false, false, false) != nullptr;
}

void TriangleTree::GetItemBox(int index, BBox& box) const
{
    const Triangle& t = triangles[index];
    // Starting from a corner rather than the origin keeps the box tight.
    box = BBox(t.v[0], t.v[0]);
    box.IncludePoint(t.v[1]);
    box.IncludePoint(t.v[2]);
}

int TriangleTree::IntersectItem(int index, GlimraUtils::RSRay& ray, float) const
{
    const Triangle& t = triangles[index];
    return IntersectRayTriangle(t.v[0], t.v[1], t.v[2], ray);
}

Vector TriangleTree::FrontNormal(int index) const
{
    const Triangle& t = triangles[index];
    Vector normal = Cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
    const float length = normal.Length();
    // Dividing by a zero length would turn a degenerate triangle's normal into NaN.
    if (length > 0.0f)
        normal /= length;
    return normal;
}

void TriangleTree::GetHitNormal(Vector& normal, int index, const GlimraUtils::RSRay&) const
{
    normal = FrontNormal(index);
}
