#pragma once

#include "foundation/KDTree.h"
#include "foundation/iArray.h"

// A kd-tree over a triangle list that it holds: ray casts against the
// triangles and inside tests for a closed mesh. A triangle's front is the
// side (v1 - v0) x (v2 - v0) points to; a ray meeting it there gets hit
// code 1, from behind code 2, so a closed mesh with outward faces is
// entered through codes 1 and left through codes 2.
class TriangleTree : public iKDTree {
public:
    struct Triangle {
        GlimraUtils::Vector v[3];
    };

    // Takes a copy of the triangles and builds a single-threaded
    // axis-aligned tree over them; false when the tree could not be built.
    bool SetTriangles(const iArray<Triangle>& triangles);
    const iArray<Triangle>& Triangles() const { return triangles; }

    void GetItemBox(int index, BBox& box) const override;
    int IntersectItem(int index, GlimraUtils::RSRay& ray, float extra) const override;
    // The triangle's unit front normal (zero for a degenerate triangle).
    GlimraUtils::Vector FrontNormal(int index) const;
    // The front normal, wherever the ray met the triangle.
    void GetHitNormal(GlimraUtils::Vector& normal, int index, const GlimraUtils::RSRay& ray) const override;

private:
    iArray<Triangle> triangles;
};
